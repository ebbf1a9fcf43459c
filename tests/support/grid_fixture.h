/*
 * Builds a real DataGrid in a shown window, with fixed sample columns and rows, and drives it
 * through synthetic mouse events as a user would. The gesture helpers turn a row and a field name
 * into a point in the viewport that shows that column, then click there, so hit testing and event
 * handling run too. What the grid reports back goes through its handlers into the harness's
 * vectors, in the order it came. Constructing a GridHarness needs a QApplication, and the window
 * must be exposed before the gestures are used.
 */
#pragma once
// A DataGrid on screen with a few columns and rows, and the mouse gestures the ui tests need.

#include "presentation/styles/grid_style.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_header_view.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure messages for texts, lists of texts and colours.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// HexArgb keeps the alpha, so colours that differ only in opacity print differently, such as
// #80ff0000 and #ffff0000.
inline void PrintTo(const QColor& colour, std::ostream* out) { *out << colour.name(QColor::HexArgb).toStdString(); }

namespace grid_test {

inline std::vector<GridColumn> sampleColumns() {
  return {GridColumn::number("rig_id", "Rig ID", "#,###"), GridColumn::text("gpu", "GPU"),
          GridColumn::number("price", "Price", "#,###.##"),
          GridColumn::select("rented", "Rented", {"true", "false"}, false), GridColumn::text("cc", "CC")};
}

// The values of "rented" are the texts the select column offers, not booleans. "DE" occurs twice,
// the prices 12.3456 and 12.345 differ only from the fourth decimal on, and the last row alone
// carries allowed_btc, a field without a column.
inline std::vector<GridRow> sampleRows() {
  return {
      {{"rig_id", 1001}, {"gpu", "RTX 3070"}, {"price", 12.3456}, {"rented", "false"}, {"cc", "DE"}},
      {{"rig_id", 1002}, {"gpu", "RTX 4090"}, {"price", 1234.5}, {"rented", "true"}, {"cc", "US"}},
      {{"rig_id", 1003}, {"gpu", "RX 6800"}, {"price", 12.345}, {"rented", "false"}, {"cc", "PL"}},
      {{"rig_id", 1004}, {"gpu", "A100"}, {"price", 99.0}, {"rented", "true"}, {"cc", "DE"}, {"allowed_btc", true}},
  };
}

// Sends a mouse event with explicit button state (QTest's move does not carry buttons).
inline void mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers modifiers = {}) {
  // For a drag, a move takes NoButton as `button` and the held button in `buttons`. sendEvent
  // delivers before it returns, so the event can live on the stack.
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, modifiers);
  QApplication::sendEvent(target, &event);
}

// The window owns the grid as its child, so `grid` must not be deleted. The handlers keep `this`,
// so the harness has to stay where it was built.
struct GridHarness {
  QWidget window;
  DataGrid* grid = nullptr;
  std::vector<std::optional<GridRow>> selected;
  std::vector<std::vector<GridRow>> selections;
  std::vector<GridSecondaryClick> rightClicks;

  explicit GridHarness(GridSelectionMode mode = GridSelectionMode::Single, std::vector<GridRow> rows = sampleRows(),
                       std::function<QColor(const GridRow&)> rowColor = {}, bool dark = false) {
    DataGridHandlers handlers;
    handlers.onSelected = [this](std::optional<GridRow> row) { selected.push_back(std::move(row)); };
    handlers.onSelectionChanged = [this](const std::vector<GridRow>& rows) { selections.push_back(rows); };
    handlers.onRowSecondaryTap = [this](const GridSecondaryClick& click) { rightClicks.push_back(click); };
    handlers.rowColor = std::move(rowColor);
    window.resize(1400, 500);
    grid = new DataGrid(sampleColumns(), std::move(rows), getGridConfig(dark), mode, handlers, &window);
    grid->setSelectingMode(GridSelectingMode::Row);
    grid->setShowColumnFilter(true);
    grid->setGeometry(0, 0, 1400, 500);
    window.show();
    // Positions are only dependable once the window is laid out and on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  GridTableView* middle() const { return grid->view(GridFrozen::None); }

  // Centre of a cell, in the viewport of the view that shows the column.
  QPoint cellPos(int row, const QString& field) const {
    // visualRect answers in viewport coordinates, which is why clicks go to the viewport and not
    // to the view itself.
    auto* view = grid->viewOfColumn(field);
    return view->visualRect(grid->model()->index(row, grid->logicalIndex(field))).center();
  }

  void clickCell(int row, const QString& field, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton) {
    auto* view = grid->viewOfColumn(field);
    QTest::mouseClick(view->viewport(), button, modifiers, cellPos(row, field));
  }

  GridHeaderView* header(const QString& field) const { return grid->headerOfColumn(field); }

  // A point on a column's title, away from the edges and the menu button.
  QPoint titlePos(const QString& field, int dx = 30) const {
    // sectionViewportPosition already accounts for scrolling: a section starting at x 200 gives x
    // 230 with the default dx.
    auto* h = header(field);
    const int logical = grid->logicalIndex(field);
    return {h->sectionViewportPosition(logical) + dx, 12};
  }

  void clickTitle(const QString& field) { QTest::mouseClick(header(field)->viewport(), Qt::LeftButton, {}, titlePos(field)); }

  // Returns null when the click brought up no menu; the caller has to check.
  QMenu* openMenu(const QString& field) {
    auto* h = header(field);
    const QRect button = h->menuButtonRect(grid->logicalIndex(field));
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, button.center());
    QMenu* menu = grid->columnMenu();
    if (menu) EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
    return menu;
  }

  // Takes the first action whose text matches exactly, or null when there is none.
  static QAction* action(QMenu* menu, const QString& text) {
    for (auto* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }

  // A failed ASSERT leaves only this function, and the calling test goes on.
  void chooseFromMenu(const QString& field, const QString& text) {
    QMenu* menu = openMenu(field);
    ASSERT_NE(menu, nullptr);
    QAction* a = action(menu, text);
    ASSERT_NE(a, nullptr) << text.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    // Lets work queued by the action run before the test looks at the grid.
    QApplication::processEvents();
  }

  // The column's cell texts from the first shown row to the last.
  QStringList column(const QString& field) const {
    QStringList out;
    for (int r = 0; r < grid->shownRowCount(); ++r) out << grid->cellText(r, field);
    return out;
  }

  QStringList visibleFields() const {
    QStringList out;
    for (const auto& c : grid->visibleColumns()) out << c.field;
    return out;
  }
};

}  // namespace grid_test
