// Copying and exporting a grid's rows: Ctrl+C as tab-separated text as shown, "Export CSV…" as
// RFC 4180 CSV of the shown rows and visible columns with numbers as sent, and every way an
// export can fail leaving nothing behind.

#include "support/grid_fixture.h"
#include "support/full_disk.h"
#include "support/qt_wait.h"

#include "presentation/elements/notices.h"
#include "presentation/grid/grid_csv.h"
#include "presentation/grid/grid_export.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

using grid_test::GridHarness;
using test_support::FullDisk;

namespace {

// The encoded form of one value, without a separator or line end, since appendField adds to the
// string it is given.
std::string field(const GridValue& value) {
  std::string out;
  grid_csv::appendField(out, value);
  return out;
}

// The marker text keeps a file that cannot be opened apart from one that is empty, so a comparison
// with the expected content fails visibly.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Waits for the asynchronous export and returns its result, so callers can look at the folder
// right afterwards. The progress callback may stop the export by returning false; an empty one is
// allowed.
grid_export::Result exportTo(DataGrid* grid, const QString& path, bool replace = false, grid_export::Progress progress = {}) {
  return test_support::await(grid_export::writeCsv(grid->csvBuilder(), path, replace, std::move(progress)));
}

}  // namespace

TEST(GridCsv, FieldsAreQuotedAsRfc4180AsksAndFormulasAreDefused) {
  // Two rules meet in these cases. A text that starts with =, +, - or @ gets a leading apostrophe,
  // and a field holding a comma, a quote or a line break is wrapped in quotes with inner quotes
  // doubled. The HYPERLINK case needs both: the apostrophe goes inside the wrapping quotes. The
  // type decides, not the spelling, so the text "-5" becomes '-5 while the number -5.25 is left
  // alone.
  struct Case {
    const char* what;
    GridValue value;
    std::string expected;
  } cases[] = {
      {"nothing", GridValue(), ""},
      {"plain text", GridValue("RTX 4090"), "RTX 4090"},
      {"a comma", GridValue("a,b"), "\"a,b\""},
      {"quotes doubled", GridValue("12\" rack"), "\"12\"\" rack\""},
      {"a line break", GridValue("two\nlines"), "\"two\nlines\""},
      {"a carriage return inside", GridValue("a\rb"), "\"a\rb\""},
      {"unicode as UTF-8", GridValue(QStringLiteral("Zürich €")), "Zürich €"},
      {"a formula", GridValue("=HYPERLINK(\"x\")"), "\"'=HYPERLINK(\"\"x\"\")\""},
      {"plus, minus and at", GridValue("+1"), "'+1"},
      {"minus text", GridValue("-5"), "'-5"},
      {"at", GridValue("@sum"), "'@sum"},
      {"a negative number is a number", GridValue(-5.25), "-5.25"},
      {"a whole number", GridValue(std::int64_t(50000)), "50000"},
      {"a fraction kept whole", GridValue(0.123456789012), "0.123456789012"},
      {"a tiny number", GridValue(1e-7), "1e-7"},
      {"a boolean", GridValue(true), "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(field(c.value), c.expected) << c.what;
}

TEST(GridCsvExport, WritesTheShownRowsAndVisibleColumnsInTheirOrderWithNumbersAsSent) {
  GridHarness h;
  // Drops rig 1002, whose price is 1234.5. Descending order then puts 99 first, followed by
  // 12.3456 and 12.345.
  h.grid->setFilters({{"price", FilterType::LessThan, "1000"}});
  h.grid->sortDescending("price");
  h.grid->hideColumn("cc");
  h.grid->moveColumn("gpu", "rig_id");
  QTemporaryDir dir;
  const QString path = dir.filePath("rows.csv");
  const auto result = exportTo(h.grid, path);
  ASSERT_TRUE(result.written) << result.error.toStdString();
  // Shown "12.35" and "1,001"; written as sent. The filtered-out row and the hidden column stay out.
  EXPECT_EQ(readFile(path), QByteArray("GPU,Rig ID,Price,Rented\r\n"
                                       "A100,1004,99,true\r\n"
                                       "RTX 3070,1001,12.3456,false\r\n"
                                       "RX 6800,1003,12.345,false\r\n"));
  // The export is the only file in the folder, so no temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"rows.csv"});
}

TEST(GridCsvExport, FiftyThousandRowsReadBackWithPythonsCsvModuleToTheSameCells) {
  std::vector<GridRow> rows;
  // Each text exercises one part of the encoding: plain, comma, quotes, line break, non-ASCII,
  // formula and empty. The lengths 7 and 13 share no factor, so the pairs of text and number
  // repeat only after 91 rows.
  const QString texts[] = {QStringLiteral("RTX 4090"), QStringLiteral("a, b"), QStringLiteral("say \"hi\""),
                           QStringLiteral("two\nlines"), QStringLiteral("Zürich ✓"), QStringLiteral("=1+1"), QString()};
  for (int i = 0; i < 50000; ++i) {
    rows.push_back({{"rig_id", 100000 + i},
                    {"gpu", texts[i % 7] + QString::number(i % 13)},
                    {"price", i * 0.0137 + 1e-9 * (i % 5)},
                    {"rented", i % 3 ? "true" : "false"},
                    {"cc", i % 11 ? GridValue("DE") : GridValue()}});
  }
  GridHarness h(GridSelectionMode::Single, rows);
  QTemporaryDir dir;
  const QString path = dir.filePath("servers.csv");
  std::size_t lastDone = 0;
  // The total stays fixed and the count of finished rows may not go backwards. Returning true lets
  // the export go on.
  const auto result = exportTo(h.grid, path, false, [&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, 50000u);
    EXPECT_GE(done, lastDone);
    lastDone = done;
    return true;
  });
  ASSERT_TRUE(result.written) << result.error.toStdString();
  EXPECT_EQ(lastDone, 50000u) << "progress reaches the end";

  // An independent parser reads the file, so a mistake shared by the writer and a reader of our
  // own could not hide.
  QProcess python;
  // newline='' leaves line breaks inside quoted fields untouched, as the csv module requires.
  // json.dump escapes non-ASCII characters by default, so the result does not depend on the
  // encoding of Python's standard output.
  python.start("python3", {"-c", "import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    json.dump(list(csv.reader(f)), sys.stdout)\n",
                           path});
  // Also fails when python3 cannot be started.
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonArray table = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
  // One title line and 50000 rows. Line breaks inside fields must not add to this count.
  ASSERT_EQ(table.size(), 50001);
  EXPECT_EQ(table[0].toArray().toVariantList(), (QVariantList{"Rig ID", "GPU", "Price", "Rented", "CC"}));
  // Stops after five differing rows, so a general error does not print thousands of failures.
  int mismatches = 0;
  for (int i = 0; i < 50000 && mismatches < 5; ++i) {
    const QJsonArray cells = table[i + 1].toArray();
    const GridRow& row = rows[static_cast<std::size_t>(i)];
    const QString gpu = row.value("gpu").text();
    // The guard is part of the file, so it is expected in the cell: row 5 holds "=1+1" followed by
    // "5" and reads back as '=1+15.
    const QString expectedGpu = gpu.startsWith(u'=') ? QStringLiteral("'") + gpu : gpu;
    // Table row i + 1 belongs to grid row i because of the title line. Prices are compared as
    // doubles without a tolerance, so the digits written must give back the very same value. A
    // null "cc" reads back as an empty cell.
    const bool same = cells.size() == 5 && cells[0].toString() == QString::number(100000 + i) &&
                      cells[1].toString() == expectedGpu &&
                      cells[2].toString().toDouble() == row.value("price").toDouble() &&
                      cells[3].toString() == row.value("rented").text() &&
                      cells[4].toString() == (row.value("cc").isNull() ? QString() : QStringLiteral("DE"));
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "row " << i << ": " << QJsonDocument(cells).toJson(QJsonDocument::Compact).toStdString();
    }
  }
}

TEST(GridCsvExport, EveryRefusalKeepsWhatWasThereAndLeavesNoPartOfTheExport) {
  // Over a megabyte of CSV, so parts of it reach the temporary file before the end.
  std::vector<GridRow> many;
  // "rented" and "cc" are not set, so they come out as empty fields at the end of each line. The
  // lines average about 41 bytes, which makes roughly 1.6 MB in all: more than the 1200 KB limit
  // used below, so that case fails only after much has been written.
  for (int i = 0; i < 40000; ++i) many.push_back({{"rig_id", i}, {"gpu", "RTX 3090 with a long name"}, {"price", i * 1.5}});
  GridHarness h(GridSelectionMode::Single, many);
  struct Case {
    const char* what;
    bool existing;          // a file already has the name
    bool replace;           // the person agreed to replace it
    bool parentIsFile;      // the folder cannot exist
    rlim_t diskBytes;       // 0: room enough
    bool cancel;            // the person cancels during the export
    QString errorContains;  // empty: written, or cancelled when `cancel`
  } cases[] = {
      {"a name that exists", true, false, false, 0, false, "already exists"},
      {"a folder that cannot exist", false, false, true, 0, false, "Not a directory"},
      {"a full disk", false, false, false, 4096, false, "disk is full"},
      {"a full disk over a file being replaced", true, true, false, 4096, false, "disk is full"},
      {"a disk that fills after the first part", true, true, false, 1200 * 1024, false, "disk is full"},
      {"cancelled", true, true, false, 0, true, ""},
      {"replacing, agreed", true, true, false, 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    // For the impossible folder, a plain file takes the folder's name, so the target path runs
    // through something that is not a directory.
    const QString folder = c.parentIsFile ? dir.filePath("plain-file") : dir.path();
    if (c.parentIsFile) {
      QFile plain(folder);
      ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    const QString path = folder + "/rows.csv";
    if (c.existing) {
      QFile old(path);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("old,content\r\n");
    }
    // Taken after the old files are in place and with hidden files included, so a leftover
    // temporary file with a dot name would show up as well.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    grid_export::Result result;
    {
      // The limit lasts only for this block. It has to end before the checks below, and exportTo
      // waits for the result, so the whole export runs under it.
      std::optional<FullDisk> full;
      if (c.diskBytes) full.emplace(c.diskBytes);
      // In the cancel case the very first progress call already returns false.
      result = exportTo(h.grid, path, c.replace, [&c](std::size_t, std::size_t) { return !c.cancel; });
    }
    // An empty errorContains covers both cancelling and success, so `cancel` separates those two
    // in the next branch.
    if (!c.errorContains.isEmpty()) {
      EXPECT_FALSE(result.written);
      // The letter case is ignored, as part of these messages may be worded by the system.
      EXPECT_TRUE(result.error.contains(c.errorContains, Qt::CaseInsensitive)) << result.error.toStdString();
    } else if (c.cancel) {
      EXPECT_TRUE(result.cancelled);
      EXPECT_FALSE(result.written);
    } else {
      EXPECT_TRUE(result.written) << result.error.toStdString();
      // Row 0 shows the shape of a line: id 0, the name, price 0, then two empty fields.
      EXPECT_TRUE(readFile(path).startsWith("Rig ID,GPU,Price,Rented,CC\r\n0,RTX 3090 with a long name,0,,\r\n"));
    }
    if (!result.written) {
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before) << "nothing added, nothing removed";
      if (c.existing) {
        // A refused replacement must leave the old content byte for byte, which rules out writing
        // straight into the target file.
        EXPECT_EQ(readFile(path), QByteArray("old,content\r\n"));
      }
    }
  }
}

TEST(GridCopy, ControlCCopiesTheSelectionAsShownTabSeparated) {
  // Row mode puts a line of titles first, while a single cell is copied bare; both end with a line
  // break. The last case clicks row 3 before row 0 and expects row 0 first, so the shown order
  // counts and not the order of the clicks.
  struct Case {
    const char* what;
    GridSelectionMode mode;
    GridSelectingMode selecting;
    std::vector<std::pair<int, QString>> clicks;  // row, field; Control held in multi mode
    QString expected;
  } cases[] = {
      {"the current row, with the titles", GridSelectionMode::Single, GridSelectingMode::Row, {{1, "gpu"}},
       "Rig ID\tGPU\tPrice\tRented\tCC\n1,002\tRTX 4090\t1,234.5\ttrue\tUS\n"},
      {"a cell alone", GridSelectionMode::Single, GridSelectingMode::Cell, {{0, "price"}}, "12.35\n"},
      {"picked rows in shown order", GridSelectionMode::Multi, GridSelectingMode::Row, {{3, "gpu"}, {0, "gpu"}},
       "Rig ID\tGPU\tPrice\tRented\tCC\n1,001\tRTX 3070\t12.35\tfalse\tDE\n1,004\tA100\t99\ttrue\tDE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GridHarness h(c.mode);
    h.grid->setSelectingMode(c.selecting);
    for (const auto& [row, field] : c.clicks)
      h.clickCell(row, field, c.mode == GridSelectionMode::Multi ? Qt::ControlModifier : Qt::NoModifier);
    // A known text beforehand, so a copy that does nothing fails the comparison instead of passing
    // on what the previous case left.
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(h.middle(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected);
  }
  // No rows: the clipboard keeps what it held.
  GridHarness h(GridSelectionMode::Single, {});
  QGuiApplication::clipboard()->setText("before");
  QTest::keyClick(h.middle(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// The clipboard gets the export's formula guard: a pasted text must not run as a formula in a
// spreadsheet, while numbers (a negative one too) are pasted as shown.
TEST(GridCopy, ControlCGuardsTextsThatWouldRunAsFormulasButNotNumbers) {
  auto rows = grid_test::sampleRows();
  // Rows 0 and 1 set the number -5 against the text "-5". They look the same in the grid, but only
  // the text gets the apostrophe.
  rows[0].set("gpu", GridValue("=1+2"));
  rows[0].set("price", GridValue(-5));
  rows[0].set("cc", GridValue("@SUM(A1)"));
  rows[1].set("gpu", GridValue("-5"));
  struct Case {
    const char* what;
    GridSelectingMode selecting;
    int row;
    const char* field;
    QString expected;
  } cases[] = {
      {"a text cell", GridSelectingMode::Cell, 0, "gpu", "'=1+2\n"},
      {"a number cell", GridSelectingMode::Cell, 0, "price", "-5\n"},
      {"a text that reads as a number is a text", GridSelectingMode::Cell, 1, "gpu", "'-5\n"},
      {"a plain text", GridSelectingMode::Cell, 2, "gpu", "RX 6800\n"},
      {"a whole row", GridSelectingMode::Row, 0, "gpu", "Rig ID\tGPU\tPrice\tRented\tCC\n1,001\t'=1+2\t-5\tfalse\t'@SUM(A1)\n"},
  };
  // One grid serves all the cases, so each case sets its mode and clicks its own cell before
  // copying.
  GridHarness h(GridSelectionMode::Single, rows);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.grid->setSelectingMode(c.selecting);
    h.clickCell(c.row, c.field);
    QTest::keyClick(h.middle(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected);
  }
}

TEST(GridExportMenu, ExportCsvAsksWhereThenWritesAndTellsTheOutcome) {
  GridHarness h;
  QTemporaryDir dir;
  const QString path = dir.filePath("picked.csv");
  QMenu* menu = h.openMenu("gpu");
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(GridHarness::action(menu, "Copy"), nullptr);
  ASSERT_NE(GridHarness::action(menu, QStringLiteral("Export CSV\u2026")), nullptr);
  // The menu is closed again because chooseFromMenu below opens its own.
  menu->close();

  // Answer the save dialog the menu entry opens.
  QTimer answer;
  // Looks every 20 ms for a modal file dialog. It must be running before the menu entry is chosen,
  // since the dialog may hold up that call until it is answered.
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      // Stopped first, so that one dialog is answered once.
      answer.stop();
      // "fileNameEdit" is the object name of the name field in Qt's own file dialog, so this
      // relies on that dialog and not a native one being shown.
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
      // accept() is protected in QFileDialog, so it is called by name. Queuing it lets this timer
      // handler return before the dialog closes.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
  });
  answer.start();
  h.chooseFromMenu("gpu", QStringLiteral("Export CSV\u2026"));
  // The export goes on after the dialog has closed, so its notice is waited for. If it does not
  // come, the failure lists the notices that did.
  ASSERT_TRUE(test_support::waitUntil([&] { return notices::current(h.grid).startsWith("Exported"); }, 10000))
      << notices::all(h.grid).join(" | ").toStdString();
  // The notice gives the file's name without its folder.
  EXPECT_EQ(notices::current(h.grid), QStringLiteral("Exported 4 rows to picked.csv"));
  // The ids and prices are the raw values, 1001 and 12.3456, where the grid shows 1,001 and 12.35.
  EXPECT_TRUE(readFile(path).startsWith("Rig ID,GPU,Price,Rented,CC\r\n1001,RTX 3070,12.3456,false,DE\r\n"));
}
