#include "presentation/grid/grid_export.h"

#include "infrastructure/core/off_thread.h"
#include "infrastructure/storage/atomic_file.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <qcoro/qcorotimer.h>

namespace grid_export {

namespace {

// Rows per step between clock checks, and the longest the window waits between two turns.
constexpr std::size_t kRowsPerStep = 512;
constexpr qint64 kSliceMs = 12;
// The text goes to the file in parts of about this size, so a long export holds little of it.
constexpr std::size_t kBytesPerWrite = 1 << 20;

}  // namespace

QCoro::Task<Result> writeCsv(grid_csv::Builder builder, QString path, bool replaceExisting, Progress progress) {
  Result result;
  if (!replaceExisting && QFileInfo::exists(path)) {
    result.error = QStringLiteral("%1 already exists").arg(QFileInfo(path).fileName());
    co_return result;
  }
  // Opened first: a folder that refuses the file is told before any work.
  atomic_file::Writer file(path);
  result.error = file.open();
  if (!result.error.isEmpty()) co_return result;
  // The fields of the values are worked out first, on two threads away from the window; the
  // slices below then only copy them.
  auto formatting = off_thread::run<grid_csv::Builder>([builder = std::move(builder)]() mutable {
    builder.formatFields();
    return std::move(builder);
  });
  builder = co_await std::move(formatting);
  QElapsedTimer clock;
  clock.start();
  while (!builder.done()) {
    builder.appendRows(kRowsPerStep);
    if (builder.bytes().size() >= kBytesPerWrite) {
      result.error = file.append(builder.bytes());
      if (!result.error.isEmpty()) co_return result;
      builder.dropBytes();
    }
    if (clock.elapsed() < kSliceMs || builder.done()) continue;
    if (progress && !progress(builder.rowsDone(), builder.rowCount())) {
      result.cancelled = true;
      co_return result;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    clock.restart();
  }
  if (progress && !progress(builder.rowsDone(), builder.rowCount())) {
    result.cancelled = true;
    co_return result;
  }
  result.error = file.append(builder.bytes());
  if (result.error.isEmpty()) result.error = file.commit();
  result.written = result.error.isEmpty();
  co_return result;
}

QCoro::Task<void> askAndExport(DataGrid* grid) {
  QPointer<DataGrid> guard(grid);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The dialog asks before replacing a file that exists.
  const QString path = QFileDialog::getSaveFileName(grid, QStringLiteral("Export CSV"),
                                                    QDir(folder).filePath(QStringLiteral("rows.csv")),
                                                    QStringLiteral("CSV files (*.csv);;All files (*)"));
  if (path.isEmpty() || !guard) co_return;
  grid_csv::Builder builder = grid->csvBuilder();
  const std::size_t total = builder.rowCount();
  QPointer<QProgressDialog> dialog = new QProgressDialog(QStringLiteral("Exporting %1 rows…").arg(QLocale::c().toString(qulonglong(total))),
                                                         QStringLiteral("Cancel"), 0, 1000, grid->window());
  dialog->setObjectName(QStringLiteral("gridExportProgress"));
  dialog->setWindowTitle(QStringLiteral("Export CSV"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMinimumDuration(300);
  dialog->setValue(0);
  // Named locals, not temporaries inside the co_await: GCC 12 destroys those twice.
  Progress progress = [dialog](std::size_t done, std::size_t all) {
    if (!dialog) return false;
    dialog->setValue(all ? static_cast<int>(done * 1000 / all) : 1000);
    return !dialog->wasCanceled();
  };
  auto writing = writeCsv(std::move(builder), path, true, std::move(progress));
  const Result result = co_await std::move(writing);
  if (dialog) dialog->close();
  if (!guard) co_return;
  const QString name = QFileInfo(path).fileName();
  if (result.written) {
    notices::show(grid, QStringLiteral("Exported %1 rows to %2").arg(QLocale::c().toString(qulonglong(total)), name),
                  std::chrono::seconds(4), notices::kGreen);
  } else if (!result.cancelled) {
    notices::show(grid, QStringLiteral("Could not export to %1: %2").arg(name, result.error), std::chrono::seconds(6),
                  notices::kRed);
  }
}

}  // namespace grid_export
