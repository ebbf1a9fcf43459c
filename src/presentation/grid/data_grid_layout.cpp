// DataGrid's columns: their order, hidden and frozen state, widths, the place a frozen column
// goes back to, moving them, and laying the three views out from all of that.

#include "presentation/grid/data_grid.h"

#include "presentation/grid/data_grid_parts.h"
#include "presentation/grid/grid_cell_delegate.h"
#include "presentation/grid/grid_header_view.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"

#include <QScrollBar>
#include <QTimer>
#include <algorithm>

using data_grid_parts::kEnd;
using data_grid_parts::kMiddle;
using data_grid_parts::kStart;
using data_grid_parts::sectionOf;

std::vector<GridColumn> DataGrid::allColumns() const {
  std::vector<GridColumn> out;
  for (const int c : order_) {
    GridColumn column = columns_[static_cast<std::size_t>(c)];
    column.width = widths_[static_cast<std::size_t>(c)];
    out.push_back(std::move(column));
  }
  return out;
}

std::vector<int> DataGrid::visibleLogical() const {
  std::vector<int> out;
  for (const int c : order_)
    if (!hidden_[static_cast<std::size_t>(c)]) out.push_back(c);
  return out;
}

// --- Columns

int DataGrid::logicalIndex(const QString& field) const { return model_->store().columnIndex(field); }

void DataGrid::hideColumn(const QString& field, bool hide) {
  const int c = logicalIndex(field);
  if (c < 0 || hidden_[static_cast<std::size_t>(c)] == hide) return;
  // The last visible column stays: without a title there is no menu to bring the others back.
  if (hide && visibleLogical().size() <= 1) return;
  hidden_[static_cast<std::size_t>(c)] = hide;
  applyLayout();
  // An all-columns filter looks only at visible columns.
  if (std::any_of(conditions_.begin(), conditions_.end(),
                  [](const auto& k) { return k.column == GridFilterCondition::kAllColumns; }))
    applyQuery();
  else
    syncFilterBar();  // a condition on a column going out of sight is named under the grid
}

bool DataGrid::isLastVisibleColumn(const QString& field) const {
  const auto visible = visibleLogical();
  return visible.size() == 1 && visible.front() == logicalIndex(field);
}

bool DataGrid::isColumnHidden(const QString& field) const {
  const int c = logicalIndex(field);
  return c < 0 || hidden_[static_cast<std::size_t>(c)];
}

bool DataGrid::moveColumn(const QString& field, const QString& target) {
  const int from = logicalIndex(field);
  const int to = logicalIndex(target);
  if (from < 0 || to < 0 || hidden_[static_cast<std::size_t>(from)] || hidden_[static_cast<std::size_t>(to)]) return false;
  if (from == to) return true;
  auto visible = visibleLogical();
  const auto a = std::find(visible.begin(), visible.end(), from) - visible.begin();
  const auto i = std::find(visible.begin(), visible.end(), to) - visible.begin();
  visible.erase(visible.begin() + a);
  visible.insert(visible.begin() + i, from);
  // Moved into another frozen part, the column takes that part's state.
  if (frozen_[static_cast<std::size_t>(from)] == GridFrozen::None && frozen_[static_cast<std::size_t>(to)] != GridFrozen::None)
    rememberHome(from);
  frozen_[static_cast<std::size_t>(from)] = frozen_[static_cast<std::size_t>(to)];
  // Hidden columns keep their slots; the visible ones fill the others in their new order.
  std::size_t next = 0;
  for (auto& slot : order_)
    if (!hidden_[static_cast<std::size_t>(slot)]) slot = visible[next++];
  partitionOrder();
  applyLayout();
  return true;
}

int DataGrid::columnWidth(const QString& field) const {
  const int c = logicalIndex(field);
  return c < 0 ? -1 : widths_[static_cast<std::size_t>(c)];
}

void DataGrid::setColumnWidth(const QString& field, int width) {
  const int c = logicalIndex(field);
  if (c < 0) return;
  widths_[static_cast<std::size_t>(c)] = std::max(width, columns_[static_cast<std::size_t>(c)].minWidth);
  applyLayout();
}

void DataGrid::autoFitColumn(const QString& field) {
  const int c = logicalIndex(field);
  if (c < 0) return;
  QFont cellFont = font();
  cellFont.setPixelSize(config_.cellTextStyle.pointSize);
  QFont titleFont = font();
  titleFont.setPixelSize(config_.columnTextStyle.pointSize);
  titleFont.setWeight(static_cast<QFont::Weight>(config_.columnTextStyle.weight));
  const QFontMetrics cellMetrics(cellFont);
  // Title, sort arrow and menu button.
  int width = QFontMetrics(titleFont).horizontalAdvance(columns_[static_cast<std::size_t>(c)].title) + 8 + 16 + config_.iconSize + 8;
  const auto& data = model_->store().data(c);
  std::vector<std::uint8_t> measured(data.poolSize(), 0);
  for (const auto r : model_->shownRows()) {
    const auto id = data.id(r);
    if (measured[id]) continue;
    measured[id] = 1;
    width = std::max(width, cellMetrics.horizontalAdvance(data.display(r)) + 2 * GridCellDelegate::kPadding + 2);
  }
  setColumnWidth(field, width);
}

void DataGrid::freezeColumn(const QString& field, GridFrozen where) {
  const int c = logicalIndex(field);
  if (c < 0 || frozen_[static_cast<std::size_t>(c)] == where) return;
  if (frozen_[static_cast<std::size_t>(c)] == GridFrozen::None) rememberHome(c);
  frozen_[static_cast<std::size_t>(c)] = where;
  order_.erase(std::find(order_.begin(), order_.end(), c));
  const auto firstOf = [this](auto predicate) { return std::find_if(order_.begin(), order_.end(), predicate); };
  if (where == GridFrozen::Start) {
    // A newly frozen column goes next to the middle part: last of the start, first of the end.
    order_.insert(firstOf([this](int k) { return frozen_[static_cast<std::size_t>(k)] != GridFrozen::Start; }), c);
  } else if (where == GridFrozen::End) {
    order_.insert(firstOf([this](int k) { return frozen_[static_cast<std::size_t>(k)] == GridFrozen::End; }), c);
  } else {
    // Unfrozen, it goes back where it stood: before the column that followed it, or after the
    // one that preceded it, while that one is still in the middle part.
    const auto inMiddle = [this, c](int k) { return k >= 0 && k != c && frozen_[static_cast<std::size_t>(k)] == GridFrozen::None; };
    const auto& home = homes_[static_cast<std::size_t>(c)];
    if (inMiddle(home.next)) {
      order_.insert(std::find(order_.begin(), order_.end(), home.next), c);
    } else if (inMiddle(home.previous)) {
      order_.insert(std::find(order_.begin(), order_.end(), home.previous) + 1, c);
    } else {
      order_.insert(firstOf([this](int k) { return frozen_[static_cast<std::size_t>(k)] == GridFrozen::End; }), c);
    }
  }
  partitionOrder();
  applyLayout();
}

void DataGrid::rememberHome(int logical) {
  // Its neighbours in the middle part, hidden ones included (they keep their slots).
  const auto at = std::find(order_.begin(), order_.end(), logical);
  Home home;
  for (auto it = at + 1; it != order_.end(); ++it)
    if (frozen_[static_cast<std::size_t>(*it)] == GridFrozen::None) {
      home.next = *it;
      break;
    }
  for (auto it = at; it != order_.begin();)
    if (frozen_[static_cast<std::size_t>(*--it)] == GridFrozen::None) {
      home.previous = *it;
      break;
    }
  homes_[static_cast<std::size_t>(logical)] = home;
}

GridFrozen DataGrid::frozen(const QString& field) const {
  const int c = logicalIndex(field);
  return c < 0 ? GridFrozen::None : frozen_[static_cast<std::size_t>(c)];
}

std::vector<GridColumn> DataGrid::visibleColumns() const {
  std::vector<GridColumn> out;
  for (const int c : visibleLogical()) {
    GridColumn column = columns_[static_cast<std::size_t>(c)];
    column.width = widths_[static_cast<std::size_t>(c)];
    out.push_back(std::move(column));
  }
  return out;
}

void DataGrid::partitionOrder() {
  std::stable_partition(order_.begin(), order_.end(), [this](int c) { return frozen_[static_cast<std::size_t>(c)] == GridFrozen::Start; });
  std::stable_partition(order_.begin(), order_.end(), [this](int c) { return frozen_[static_cast<std::size_t>(c)] != GridFrozen::End; });
}

void DataGrid::readOrderFromHeader(GridHeaderView* header) {
  std::vector<int> next;
  for (int visual = 0; visual < header->count(); ++visual) next.push_back(header->logicalIndex(visual));
  if (next.size() != order_.size()) return;
  order_ = std::move(next);
  partitionOrder();
  // Apply after the header has finished its own move.
  QTimer::singleShot(0, this, [self = QPointer<DataGrid>(this)] {
    if (self) self->applyLayout();
  });
}

void DataGrid::applyLayout() {
  applyingLayout_ = true;
  const int n = static_cast<int>(columns_.size());
  for (int s = 0; s < 3; ++s) {
    auto* view = views_[s];
    auto* header = view->gridHeader();
    int total = 0;
    bool any = false;
    for (int visual = 0; visual < n; ++visual) {
      const int logical = order_[static_cast<std::size_t>(visual)];
      const int at = header->visualIndex(logical);
      if (at != visual && at >= 0) header->moveSection(at, visual);
    }
    for (int c = 0; c < n; ++c) {
      const bool shown = !hidden_[static_cast<std::size_t>(c)] && sectionOf(frozen_[static_cast<std::size_t>(c)]) == s;
      header->setSectionHidden(c, !shown);
      if (header->sectionSize(c) != widths_[static_cast<std::size_t>(c)] || !shown) {
        if (shown) header->resizeSection(c, widths_[static_cast<std::size_t>(c)]);
      }
      if (shown) {
        total += widths_[static_cast<std::size_t>(c)];
        any = true;
      }
    }
    header->setSortState(sort_ ? logicalIndex(sort_->field) : -1, sort_ ? sort_->ascending : true);
    if (s != kMiddle) {
      view->setVisible(any);
      // The vertical scrollbar stands at the grid's right edge: on the end view when it shows.
      const bool barHere = s == kEnd && any;
      view->setVerticalScrollBarPolicy(barHere ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      const bool barShown = barHere && views_[kMiddle]->verticalScrollBar()->maximum() > 0;
      view->setFixedWidth(total + (barShown ? static_cast<int>(config_.scrollbar.hoverWidth) : 0));
    }
    header->layoutFilterEdits();
  }
  // Grids that fit their columns to the width (the list pages) stretch the middle columns.
  views_[kMiddle]->gridHeader()->setSectionResizeMode(config_.autoSizeColumns ? QHeaderView::Stretch
                                                                              : QHeaderView::Interactive);
  views_[kMiddle]->setVerticalScrollBarPolicy(views_[kEnd]->isVisibleTo(this) ? Qt::ScrollBarAlwaysOff
                                                                            : Qt::ScrollBarAsNeeded);
  separators_[0]->setVisible(views_[kStart]->isVisibleTo(this));
  separators_[1]->setVisible(views_[kEnd]->isVisibleTo(this));
  applyingLayout_ = false;
}
