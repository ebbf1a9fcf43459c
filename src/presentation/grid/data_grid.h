#pragma once
// The one table component of the program: typed rows, read-only text, number and select
// columns, a filter row and filter pop-up, a column menu, frozen columns at both ends, sorting,
// row colours, single and multi selection, a right-click callback and a loading overlay.
// Configured at once and driven directly; a page holds it through GridPage, which builds it
// from a description (see grid_page/grid_page.h).
//
// To (re)load rows without freezing the window:
//   GridStore prepared = co_await DataGrid::prepareRows(columns, std::move(rows));  // guard the grid after it
//   grid->clearRows();
//   grid->appendRows(std::move(prepared));
// or, for a feed that arrives as a table (GridTable), which the grid takes without handling
// each cell again:
//   grid->clearRows();
//   grid->appendRows(std::move(table));

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_filter_condition.h"
#include "presentation/styles/grid_style.h"
#include "presentation/grid/grid_csv.h"
#include "presentation/grid/grid_store.h"
#include "presentation/grid/grid_types.h"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <qcoro/qcorotask.h>

class FilterPopup;
class GridFilterBar;
class GridCellDelegate;
class GridHeaderView;
class GridTableModel;
class GridTableView;
class LoadingOverlay;
class QHBoxLayout;
class QMenu;
class SetColumnsPopup;

class DataGrid : public QWidget {
  Q_OBJECT
 public:
  DataGrid(std::vector<GridColumn> columns, std::vector<GridRow> rows, GridConfig config, GridSelectionMode mode,
           DataGridHandlers handlers, QWidget* parent = nullptr);
  ~DataGrid() override;


  // Re-applies the look (for example on a theme switch); rows, filters, sort and layout stay.
  void setConfig(const GridConfig& config);
  const GridConfig& config() const { return config_; }

  // --- Rows
  // Ties rows to the columns in slices, giving the event loop a turn every `slice`, so a
  // large feed does not freeze the window. Touches no grid: safe to await anywhere.
  static QCoro::Task<GridStore> prepareRows(std::vector<GridColumn> columns, std::vector<GridRow> rows,
                                            std::chrono::milliseconds slice = std::chrono::milliseconds(8));
  void appendRows(GridStore&& prepared);
  void appendRows(const std::vector<GridRow>& rows);  // prepares at once; for small lists
  void appendRows(GridTable&& table);                 // takes the table's storage
  void clearRows();
  std::size_t totalRowCount() const;  // all rows, filtered out or not
  int shownRowCount() const;          // rows that pass the filters
  GridRow shownRow(int row) const;    // number cells rounded to their pattern
  QString cellText(int row, const QString& field) const;
  std::vector<GridColumn> allColumns() const;  // in display order, hidden ones included

  // --- Copy and export
  // What Ctrl+C copies, tab-separated as shown: the current cell alone when cells are selected;
  // otherwise whole rows with the column titles first (the selected rows of a multi-selection in
  // shown order, or the current row). Empty when nothing is current or selected.
  QString copyText() const;
  // Whether copyText() has rows or a cell to copy, found without building the text.
  bool canCopy() const;
  void copyToClipboard() const;
  // The CSV of the shown rows and visible columns, in the order shown; holds its own copy of the
  // rows.
  grid_csv::Builder csvBuilder() const;

  // --- Look and modes
  void setShowLoading(bool show);
  bool isLoading() const;
  // Counted loads: the indicator shows from the first begin until as many ends have come.
  void beginLoading();
  void endLoading();
  void setSelectingMode(GridSelectingMode mode);
  GridSelectingMode selectingMode() const { return selectingMode_; }
  GridSelectionMode selectionMode() const { return mode_; }
  void setShowColumnFilter(bool show);
  bool columnFilterVisible() const { return filterRowVisible_; }

  // --- Sort
  void sortAscending(const QString& field);
  void sortDescending(const QString& field);
  void sortNone();
  std::optional<GridSortState> sortedColumn() const { return sort_; }

  // --- Filters
  void setFilters(std::vector<GridFilterCondition> conditions);
  const std::vector<GridFilterCondition>& filters() const { return conditions_; }
  // Some condition can leave a row out: the filtered titles are marked and the line under the
  // grid counts the rows that pass.
  bool isFiltering() const;
  // What typing in a column's filter field does: that column filtered by "contains".
  void setColumnFilterText(const QString& field, const QString& text);
  // What choosing in a pick-list column's filter does: that column filtered by "equals" the
  // item, or not at all for the empty entry.
  void setColumnFilterPick(const QString& field, const QString& item);

  // --- Columns
  // The last visible column is never hidden.
  void hideColumn(const QString& field, bool hide = true);
  bool isLastVisibleColumn(const QString& field) const;
  bool isColumnHidden(const QString& field) const;
  // The column takes the place of `target` among the visible columns.
  bool moveColumn(const QString& field, const QString& target);
  int columnWidth(const QString& field) const;  // -1 for an unknown field
  void setColumnWidth(const QString& field, int width);
  void autoFitColumn(const QString& field);
  // GridFrozen::None unfreezes: the column goes back to where it stood before it was frozen.
  void freezeColumn(const QString& field, GridFrozen where);
  GridFrozen frozen(const QString& field) const;
  // Visible columns in display order (start-frozen, middle, end-frozen), with current widths.
  std::vector<GridColumn> visibleColumns() const;

  // --- Current cell and selection
  void resetCurrentState();
  int currentRow() const;  // shown row of the current cell, -1 for none
  void setCurrentCell(int row, const QString& field);
  std::vector<GridRow> selectedRows() const;
  void refreshRowColours();
  // Marks the row a pop-up acts on (a right-click menu and what follows it) until cleared.
  void markRow(int shownRow);
  void clearMarkedRow();
  int markedRow() const;  // shown row, -1 for none

  // The height that shows the titles, the filter row and `rows` rows.
  int heightForRows(int rows) const;

  // --- Parts, for screens' tests and the gallery
  GridTableView* view(GridFrozen section) const;
  GridTableView* viewOfColumn(const QString& field) const;
  GridHeaderView* headerOfColumn(const QString& field) const;
  int logicalIndex(const QString& field) const;
  QMenu* openColumnMenu(const QString& field, const QPoint& globalPos);
  FilterPopup* openFilterPopup(const QString& field = {});
  SetColumnsPopup* openSetColumnsPopup();
  QMenu* columnMenu() const;
  FilterPopup* filterPopup() const;
  SetColumnsPopup* setColumnsPopup() const;
  GridFilterBar* filterBar() const { return filterBar_; }
  QWidget* separator(GridFrozen section) const { return separators_[section == GridFrozen::End ? 1 : 0]; }
  LoadingOverlay* loadingOverlay() const { return overlay_; }
  GridTableModel* model() const { return model_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The constructor's steps.
  void initColumnState();
  void buildViews(QHBoxLayout* layout);
  void connectHeader(GridHeaderView* header);
  void connectView(GridTableView* view);
  void linkViews();

  void applyQuery();
  void applyLayout();
  void syncFilterEdits();
  void replaceColumnConditions(const QString& field, std::optional<GridFilterCondition> replacement);
  void syncFilterBar();
  void rememberHome(int logical);
  void readOrderFromHeader(GridHeaderView* header);
  void partitionOrder();
  std::vector<int> visibleLogical() const;
  void onRowClicked(int row, Qt::KeyboardModifiers modifiers, bool onCurrent);
  void onTitleClicked(int logical);
  void reportSelection();
  void toggleSelected(std::uint32_t storeRow);
  void applyConfigToView(GridTableView* view);

  std::vector<GridColumn> columns_;  // logical order, as given
  GridConfig config_;
  GridSelectionMode mode_;
  GridSelectingMode selectingMode_ = GridSelectingMode::Row;
  DataGridHandlers handlers_;

  GridTableModel* model_;
  GridCellDelegate* delegate_;
  static constexpr int kSeparatorWidth = 2;

  GridTableView* views_[3];  // start-frozen, middle, end-frozen
  QWidget* separators_[2] = {nullptr, nullptr};  // after the start part, before the end part
  GridFilterBar* filterBar_;
  LoadingOverlay* overlay_;
  QPointer<QMenu> columnMenu_;
  QPointer<FilterPopup> filterPopup_;
  QPointer<SetColumnsPopup> setColumnsPopup_;

  std::vector<int> order_;  // logical indices in display order, partitioned by frozen state
  std::vector<bool> hidden_;
  std::vector<GridFrozen> frozen_;
  // Where a frozen column stood in the middle part: its neighbours then (-1 for none).
  struct Home {
    int previous = -1;
    int next = -1;
  };
  std::vector<Home> homes_;
  std::vector<int> widths_;
  std::vector<GridFilterCondition> conditions_;
  std::optional<GridSortState> sort_;
  std::vector<std::uint32_t> selected_;  // store rows, in selection order
  bool filterRowVisible_ = false;
  bool applyingLayout_ = false;
  bool loading_ = false;
  int loadsInFlight_ = 0;
};
