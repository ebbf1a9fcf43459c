// Texts from the marketplace (rig ids, GPU names, server texts) and from the person's own lists
// are shown exactly as they are, never read as markup: in labels, tooltips and the bodies of
// desktop notifications.
#include "support/grid_fixture.h"

#include "presentation/elements/desktop_notices.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/alert_limit_dialog.h"
#include "presentation/screens/flashbid/flashbid_detail_dialog.h"
#include "presentation/screens/gpu_tab/reason_dialog.h"
#include "presentation/screens/gpu_tab/rig_plot.h"

#include <QLabel>
#include <QLineEdit>
#include <QScatterSeries>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QToolTip>
#include <QXmlStreamReader>

using grid_test::GridHarness;

namespace {

// Texts a server or a list could hold that look like markup, or like an escaped character.
const std::vector<QString>& outsideTexts() {
  static const std::vector<QString> texts = {
      QStringLiteral("<b>x</b>"),
      QStringLiteral("<img src=x>"),
      QStringLiteral("<a href=\"http://evil\">click</a>"),
      QStringLiteral("&lt;"),
      QStringLiteral("&amp;"),
      QStringLiteral("a & b"),
      QStringLiteral("<p style='color:red'>red  twice"),
      QStringLiteral("1001"),
  };
  return texts;
}

// What Qt shows for a text in a label or a tooltip of that format: AutoText (what tooltips use)
// is drawn as markup when Qt::mightBeRichText says so.
QString shown(const QString& text, Qt::TextFormat format = Qt::AutoText) {
  const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  if (!rich) return text;
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

QString shown(const QLabel* label) { return shown(label->text(), label->textFormat()); }

}  // namespace

TEST(OutsideText, DialogsNameTheRigAsItIs) {
  QWidget window;
  for (const QString& rig : outsideTexts()) {
    SCOPED_TRACE(rig.toStdString());
    ReasonDialog reason(QStringLiteral("Blacklist"), rig, &window);
    const auto* reasonRig = reason.findChild<QLabel*>(QStringLiteral("reasonDialogRig"));
    ASSERT_NE(reasonRig, nullptr);
    EXPECT_EQ(shown(reasonRig), QStringLiteral("Rig ") + rig);

    AlertLimitDialog limit(rig, std::nullopt, &window);
    const auto* limitRig = limit.findChild<QLabel*>(QStringLiteral("alertLimitRig"));
    ASSERT_NE(limitRig, nullptr);
    EXPECT_EQ(shown(limitRig), QStringLiteral("Rig ") + rig);
  }
}

TEST(OutsideText, ScatterHoverNamesTheRigAndGpuAsTheyAre) {
  const std::vector<GridColumn> columns = {
      GridColumn::text("rig_id", "Rig ID"), GridColumn::text("gpu", "GPU"),
      GridColumn::number("on_demand_ormix", "On demand", "#,###.##"),
      GridColumn::number("on_demand_ormix_usd_gpu", "USD per GPU", "#,###.##"),
      GridColumn::number("gpu_coin_revenue", "Revenue", "#,###.##"), GridColumn::text("gpu_coin", "Coin"),
      GridColumn::text("gpu_array", "GPUs")};
  for (const QString& text : outsideTexts()) {
    SCOPED_TRACE(text.toStdString());
    const std::vector<GridRow> rows = {{{"rig_id", text}, {"gpu", text + QStringLiteral(" 4090")}, {"on_demand_ormix", 10.0},
                                        {"on_demand_ormix_usd_gpu", 0.5}, {"gpu_coin_revenue", 2.0}, {"gpu_coin", "ETC"},
                                        {"gpu_array", "RTX 4090, RTX 4090"}}};
    QWidget window;
    auto* grid = new DataGrid(columns, rows, getGridConfig(false), GridSelectionMode::Single, {}, &window);
    auto* plot = new RigPlot(grid, &window);
    window.resize(800, 600);
    plot->resize(800, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->shownRowCount() == 1; }, 2000));
    plot->refresh();
    ASSERT_EQ(plot->pointCount(), 1);

    const QPointF point = plot->series()->at(0);
    Q_EMIT plot->series()->hovered(point, true);
    const QString expected = plot->hoverText(point);
    ASSERT_TRUE(expected.startsWith(QStringLiteral("Rig ") + text + QStringLiteral(" \u2014 ") + text + QStringLiteral(" 4090\n")))
        << expected.toStdString();
    EXPECT_EQ(shown(plot->shownHoverText()), expected) << plot->shownHoverText().toStdString();
    EXPECT_EQ(shown(QToolTip::text()), expected) << "what the tooltip was handed: " << QToolTip::text().toStdString();
    Q_EMIT plot->series()->hovered(point, false);
  }
}

TEST(OutsideText, TooltipsOfGridCellsFiltersAndDetailTablesShowTheTextAsItIs) {
  for (const QString& text : outsideTexts()) {
    SCOPED_TRACE(text.toStdString());
    // A grid cell.
    auto rows = grid_test::sampleRows();
    rows[0].set("gpu", GridValue(text));
    GridHarness h(GridSelectionMode::Single, rows);
    auto* model = h.grid->model();
    EXPECT_EQ(shown(model->data(model->index(0, 1), Qt::ToolTipRole).toString()), text);

    // A filter value, in the summary of its column's field and, for a hidden column, under the grid.
    h.grid->setFilters({{"gpu", FilterType::Contains, text}, {"gpu", FilterType::StartsWith, "y"}});
    QLineEdit* gpuField = h.header("gpu")->filterEdit(h.grid->logicalIndex("gpu"));
    EXPECT_TRUE(shown(gpuField->toolTip()).contains(QStringLiteral("\u201C") + text + QStringLiteral("\u201D")))
        << gpuField->toolTip().toStdString();
    h.grid->setFilters({{"cc", FilterType::Contains, text}});
    h.chooseFromMenu("cc", "Hide column");
    const auto* unseen = h.grid->findChild<QLabel*>(QStringLiteral("gridFilterUnseen"));
    ASSERT_NE(unseen, nullptr);
    const QString expected = QStringLiteral("Also filtered: CC (hidden) contains \u201C") + text + QStringLiteral("\u201D");
    EXPECT_EQ(shown(unseen->toolTip()), expected) << unseen->toolTip().toStdString();
    EXPECT_TRUE(unseen->textFormat() == Qt::PlainText || !Qt::mightBeRichText(unseen->text())) << unseen->text().toStdString();

    // A cell of the spot auction's detail tables.
    QWidget window;
    FlashbidDetailDialog detail(QStringLiteral("Bids for Server ID: ") + text, {{"Bid"}, {text}}, QString(), 800, &window);
    const auto* heading = detail.findChild<QLabel*>(QStringLiteral("detailDialogTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(shown(heading), QStringLiteral("Bids for Server ID: ") + text);
    int cells = 0;
    for (const QWidget* cell : detail.findChildren<QWidget*>()) {
      if (cell->accessibleName() != text || cell->toolTip().isEmpty()) continue;
      ++cells;
      EXPECT_EQ(shown(cell->toolTip()), text) << cell->toolTip().toStdString();
    }
    EXPECT_EQ(cells, 1);
  }
}

TEST(OutsideText, DesktopNotificationBodiesAreEscapedAndTheWindowNoticeIsPlain) {
  for (const QString& text : outsideTexts()) {
    SCOPED_TRACE(text.toStdString());
    // Notification servers read the body as XML-like markup (a subset of HTML): no element in
    // it, and its entities read back to the text as sent.
    const QString sent = QStringLiteral("Rig ") + text + QStringLiteral(": on demand $0.30 per GPU");
    const QString body = desktop_notices::body(sent);
    QXmlStreamReader markup(QStringLiteral("<body>") + body + QStringLiteral("</body>"));
    QString read;
    int elements = 0;
    while (!markup.atEnd()) {
      markup.readNext();
      if (markup.isStartElement()) ++elements;
      if (markup.isCharacters()) read += markup.text();
    }
    EXPECT_FALSE(markup.hasError()) << markup.errorString().toStdString() << ": " << body.toStdString();
    EXPECT_EQ(elements, 1) << body.toStdString();
    EXPECT_EQ(read, sent);
  }
  // Without a desktop that takes notifications, the window's own notice shows the text unescaped.
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray is available here";
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(desktop_notices::show(&window, QStringLiteral("Watch list"), QStringLiteral("Rig <b>x</b> & co")));
  EXPECT_EQ(notices::current(&window), QStringLiteral("Rig <b>x</b> & co"));
}
