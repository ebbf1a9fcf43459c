// DataGrid itself: building its views and wiring them, its look, its rows and the loading
// indicator. The columns, the query, the selection and the pop-ups have files of their own
// (data_grid_layout, data_grid_filters, data_grid_selection, data_grid_menus).

#include "presentation/grid/data_grid.h"

#include "presentation/grid/data_grid_parts.h"
#include "presentation/grid/grid_filter_bar.h"
#include "presentation/grid/grid_cell_delegate.h"
#include "presentation/grid/grid_header_view.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/grid/loading_overlay.h"
#include "infrastructure/services/url_launcher.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorotimer.h>

using data_grid_parts::callHandler;
using data_grid_parts::kEnd;
using data_grid_parts::kMiddle;
using data_grid_parts::kStart;
using data_grid_parts::sectionOf;

namespace {

// Builds one style sheet for both bars. Equal margins centre the handle across the bar: with a
// hoverWidth of 12 and a thickness of 8, rest is (12 - 8) / 2 = 2, which leaves a handle of 8
// pixels. An odd difference rounds down, so 11 and 8 give a margin of 1 and a handle of 9.
QString scrollbarStyle(const GridConfig& c) {
  // Thin at rest, thicker while dragged; the bar's full width is the pointer's target.
  const auto& s = c.scrollbar;
  const int width = static_cast<int>(s.hoverWidth);
  const int rest = (width - static_cast<int>(s.thickness)) / 2;
  const int drag = (width - static_cast<int>(s.thicknessWhileDragging)) / 2;
  const QString handle = c.iconColor.name(QColor::HexArgb);
  // Each arg() fills the lowest place number still open, so the calls must stay in the order of %1
  // to %6.
  return QStringLiteral(
             "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
             "QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; }"
             "QScrollBar::handle:vertical { background: %2; min-height: 24px; margin: 0 %3px; border-radius: %4px; }"
             "QScrollBar::handle:horizontal { background: %2; min-width: 24px; margin: %3px 0; border-radius: %4px; }"
             "QScrollBar::handle:vertical:pressed { margin: 0 %5px; border-radius: %6px; }"
             "QScrollBar::handle:horizontal:pressed { margin: %5px 0; border-radius: %6px; }"
             "QScrollBar::handle:disabled { background: transparent; }"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
      .arg(width)
      .arg(handle)
      .arg(rest)
      .arg(s.radius)
      .arg(drag)
      .arg(s.radiusWhileDragging);
}

}  // namespace

// The constructor's steps, in the order it takes them.

void DataGrid::initColumnState() {
  // A column's logical index is its place in columns_; order_ holds the shown order apart from it
  // and starts as 0, 1, 2 and so on. frozen_ and widths_ are read by logical index, so they need
  // one entry per column. A width below the minimum is raised: 40 with a minWidth of 60 starts at
  // 60.
  const int n = static_cast<int>(columns_.size());
  order_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order_[static_cast<std::size_t>(i)] = i;
  hidden_.assign(static_cast<std::size_t>(n), false);
  frozen_.assign(static_cast<std::size_t>(n), GridFrozen::None);
  homes_.assign(static_cast<std::size_t>(n), Home{});
  widths_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) widths_[static_cast<std::size_t>(i)] = std::max(columns_[static_cast<std::size_t>(i)].width, columns_[static_cast<std::size_t>(i)].minWidth);
}

void DataGrid::buildViews(QHBoxLayout* layout) {
  const char* names[3] = {"gridStartView", "gridMiddleView", "gridEndView"};
  // All three views share model_, so a row or a logical column means the same in each. The layout
  // becomes start view, rule, middle view, rule, end view, and only the middle view stretches.
  for (int s = 0; s < 3; ++s) {
    auto* view = new GridTableView(this);
    view->setObjectName(QString::fromLatin1(names[s]));
    view->setModel(model_);
    view->setItemDelegate(delegate_);
    if (s != kMiddle) {
      view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // A disabled bar has a transparent handle in scrollbarStyle(), so it looks empty when
      // linkViews() switches it on as a spacer.
      view->horizontalScrollBar()->setEnabled(false);
    }
    views_[s] = view;
    if (s == kEnd) layout->addWidget(separators_[1] = new QWidget(this));
    layout->addWidget(view, s == kMiddle ? 1 : 0);
    if (s == kStart) layout->addWidget(separators_[0] = new QWidget(this));
  }
  // A frozen part is set off from the scrolling one by a rule in the grid's border colour.
  separators_[0]->setObjectName(QStringLiteral("gridStartSeparator"));
  separators_[1]->setObjectName(QStringLiteral("gridEndSeparator"));
  for (auto* rule : separators_) {
    rule->setFixedWidth(kSeparatorWidth);
    rule->setAutoFillBackground(true);
    rule->hide();
  }
}

// Runs for the header of each view. Moves and resizes are ignored while applyingLayout_ is set, so
// that section changes made by the grid's own layout are not taken for a person's drag and written
// back into the column state.
void DataGrid::connectHeader(GridHeaderView* header) {
  connect(header, &QHeaderView::sectionMoved, this, [this, header] {
    if (!applyingLayout_) readOrderFromHeader(header);
  });
  connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
    if (applyingLayout_ || logical < 0 || logical >= static_cast<int>(widths_.size())) return;
    widths_[static_cast<std::size_t>(logical)] = size;
    applyLayout();
  });
  connect(header, &GridHeaderView::titleClicked, this, &DataGrid::onTitleClicked);
  // Headers report logical indexes while the grid's column functions take field names, hence the
  // lookup in columns_ here and in the filter signals below.
  connect(header, &GridHeaderView::menuRequested, this, [this](int logical, const QPoint& pos) {
    openColumnMenu(columns_[static_cast<std::size_t>(logical)].field, pos);
  });
  connect(header, &GridHeaderView::filterTextChanged, this, [this](int logical, const QString& text) {
    setColumnFilterText(columns_[static_cast<std::size_t>(logical)].field, text);
  });
  connect(header, &GridHeaderView::filterPicked, this, [this](int logical, const QString& item) {
    setColumnFilterPick(columns_[static_cast<std::size_t>(logical)].field, item);
  });
  connect(header, &GridHeaderView::filterSummaryClicked, this, [this](int logical) {
    openFilterPopup(columns_[static_cast<std::size_t>(logical)].field);
  });
}

void DataGrid::connectView(GridTableView* view) {
  connect(view, &GridTableView::rowClicked, this, &DataGrid::onRowClicked);
  // Only web addresses are opened; anything else the system is not asked about.
  connect(view, &GridTableView::linkClicked, this, [](const QString& address) {
    // StrictMode makes a malformed address an invalid URL, where the default tolerant mode would
    // try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    if (url_launcher::canLaunch(url)) url_launcher::launch(url);
  });
  connect(view, &GridTableView::rowRightClicked, this, [this](int row, const QPoint& global) {
    if (!handlers_.onRowSecondaryTap) return;
    // The view counts shown rows; storeRow() turns that into a row of the store, or a negative
    // number when there is none.
    const int r = model_->storeRow(row);
    if (r < 0) return;
    GridSecondaryClick click;
    click.row = model_->store().row(static_cast<std::size_t>(r));
    click.shownRow = row;
    // Relative to the top-level window, not to the grid or the view that was clicked.
    click.windowPosition = window()->mapFromGlobal(global);
    callHandler(handlers_.onRowSecondaryTap, click);
  });
  connect(view, &GridTableView::enterPressed, this, [this] {
    const int row = currentRow();
    if (row < 0) return;
    // In Single mode Enter only reports the current row. Otherwise it toggles that row, by its
    // store row since that is what selected_ holds, and then reports the selection.
    if (mode_ == GridSelectionMode::Single) {
      callHandler(handlers_.onSelected, shownRow(row));
    } else {
      toggleSelected(static_cast<std::uint32_t>(model_->storeRow(row)));
      reportSelection();
    }
  });
  connect(view, &GridTableView::columnMenuKeyPressed, this, [this](int logical) {
    const QString& field = columns_[static_cast<std::size_t>(logical)].field;
    auto* v = viewOfColumn(field);
    // With no current row, row 0 stands in for -1, so that the cell still gives the column's place
    // across the view.
    const QRect cell = v->visualRect(model_->index(std::max(0, currentRow()), logical));
    openColumnMenu(field, v->viewport()->mapToGlobal(cell.bottomLeft()));
  });
  connect(view, &GridTableView::copyPressed, this, &DataGrid::copyToClipboard);
  // Escape reports an empty choice to the handler and changes no selection here.
  connect(view, &GridTableView::escapePressed, this, [this] {
    callHandler(handlers_.onSelected, std::nullopt);
  });
}

void DataGrid::linkViews() {
  // The frozen views scroll with the middle one, and wheel turns over them scroll it.
  auto* middleBar = views_[kMiddle]->verticalScrollBar();
  // The value is linked both ways without an endless loop, because a scrollbar emits valueChanged
  // only when its value really changes. The range goes one way, from the middle bar, so the frozen
  // bars can take each value it reaches.
  for (int s : {kStart, kEnd}) {
    auto* bar = views_[s]->verticalScrollBar();
    connect(middleBar, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    connect(bar, &QScrollBar::valueChanged, middleBar, &QScrollBar::setValue);
    connect(middleBar, &QScrollBar::rangeChanged, bar, &QScrollBar::setRange);
  }
  // Rows coming or going may show or hide the bar on the end view, which changes its width.
  connect(middleBar, &QScrollBar::rangeChanged, this, [this](int, int max) {
    // isVisibleTo() asks whether the end view would show along with the grid, so this also works
    // before the grid itself is on screen.
    if (applyingLayout_ || !views_[kEnd]->isVisibleTo(this)) return;
    const bool shown = views_[kEnd]->width() > 0 && views_[kEnd]->verticalScrollBar()->isVisible();
    // Put off to the next turn of the event loop, so that the layout is not redone in the middle
    // of the range change that called for it. Nothing is scheduled when the bar already matches
    // the new range.
    if (shown != (max > 0)) QTimer::singleShot(0, this, [self = QPointer<DataGrid>(this)] {
      if (self) self->applyLayout();
    });
  });
  // Frozen views keep an empty bar band while the middle one scrolls sideways, so rows line up.
  connect(views_[kMiddle]->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    for (int s : {kStart, kEnd})
      views_[s]->setHorizontalScrollBarPolicy(max > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  });
  // The filter edits have to be placed again as the middle view scrolls sideways, or they would
  // not follow their columns.
  connect(views_[kMiddle]->horizontalScrollBar(), &QScrollBar::valueChanged, views_[kMiddle]->gridHeader(),
          &GridHeaderView::layoutFilterEdits);
  connect(views_[kMiddle]->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // -1 means that no row is marked as current, which is the case in each selecting mode
            // but Row. All three viewports are redrawn because a row runs across all of them.
            model_->setCurrentShownRow(selectingMode_ == GridSelectingMode::Row ? current.row() : -1);
            for (auto* v : views_) v->viewport()->update();
          });
}

// The order of the steps matters: the column state and model come before the views, the views
// before their links, and the filter bar and overlay before setConfig(), which uses them all. Rows
// come last.
DataGrid::DataGrid(std::vector<GridColumn> columns, std::vector<GridRow> rows, GridConfig config,
                   GridSelectionMode mode, DataGridHandlers handlers, QWidget* parent)
    : QWidget(parent), columns_(std::move(columns)), config_(std::move(config)), mode_(mode), handlers_(std::move(handlers)) {
  setObjectName(QStringLiteral("dataGrid"));
  initColumnState();

  model_ = new GridTableModel(columns_, this);
  delegate_ = new GridCellDelegate(this);
  delegate_->setMultiSelect(mode_ == GridSelectionMode::Multi);
  if (handlers_.rowColor) model_->setRowColour(handlers_.rowColor);

  auto* outer = new QVBoxLayout(this);
  // The margin of one pixel leaves room for the border that paintEvent() draws; without it the
  // views would cover the border.
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  outer->addLayout(layout, 1);
  buildViews(layout);
  filterBar_ = new GridFilterBar(this);
  filterBar_->hide();
  outer->addWidget(filterBar_);
  connect(filterBar_, &GridFilterBar::editRequested, this, [this] { openFilterPopup(); });
  connect(filterBar_, &GridFilterBar::resetRequested, this, [this] { setFilters({}); });
  for (auto* view : views_) {
    // One selection model serves all three views, so they share a current cell. This works only
    // because they have the same model, and it has to follow setModel(), which gives a view a
    // selection model of its own.
    if (view != views_[kMiddle]) view->setSelectionModel(views_[kMiddle]->selectionModel());
    connectHeader(view->gridHeader());
    connectView(view);
  }
  linkViews();

  overlay_ = new LoadingOverlay(this);
  setConfig(config_);

  // The first rows take the same path as later ones, so they go through the query too.
  GridStore initial(columns_);
  initial.prepare(rows);
  appendRows(std::move(initial));
  applyLayout();
}

DataGrid::~DataGrid() = default;

void DataGrid::applyConfigToView(GridTableView* view) {
  view->gridHeader()->setConfig(config_);
  view->verticalHeader()->setDefaultSectionSize(config_.rowHeight);
  view->verticalHeader()->setMinimumSectionSize(config_.rowHeight);
  // Row heights cannot be dragged, and each view gets the same height; otherwise the rows of the
  // three views would no longer line up.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Base, config_.gridBackground);
  palette.setColor(QPalette::Window, config_.gridBackground);
  palette.setColor(QPalette::Text, config_.cellTextStyle.color);
  view->setPalette(palette);
  view->viewport()->setAutoFillBackground(true);
  const QString bars = scrollbarStyle(config_);
  view->verticalScrollBar()->setStyleSheet(bars);
  view->horizontalScrollBar()->setStyleSheet(bars);
  QFont font = view->font();
  // pointSize is applied as a number of pixels.
  font.setPixelSize(config_.cellTextStyle.pointSize);
  view->setFont(font);
  view->gridHeader()->setFilterRowVisible(filterRowVisible_);
  view->viewport()->update();
}

// Also the constructor's last step before the rows, so a new look and the first one take the same
// path. The views get the config before setShowColumnFilter() fixes the header heights, which are
// measured from the size hint, and the column layout is redone at the end.
void DataGrid::setConfig(const GridConfig& config) {
  config_ = config;
  delegate_->setConfig(config_);
  model_->setConfig(config_);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, config_.gridBackground);
  setPalette(palette);
  setAutoFillBackground(true);
  for (auto* v : views_) applyConfigToView(v);
  setShowColumnFilter(filterRowVisible_);  // title and filter heights come from the config
  overlay_->setConfig(config_);
  for (auto* rule : separators_) {
    QPalette p = rule->palette();
    p.setColor(QPalette::Window, config_.gridBorderColor);
    rule->setPalette(p);
  }
  filterBar_->setConfig(config_);
  if (columnMenu_) columnMenu_->close();
  applyLayout();
  update();
}

void DataGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), config_.gridBackground);
  painter.setPen(config_.gridBorderColor);
  // A one-pixel outline falls one pixel beyond the right and bottom of its rectangle, so the
  // rectangle is made smaller to keep those two sides inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

int DataGrid::heightForRows(int rows) const {
  // Border, titles, filter row, the rows, the sideways scrollbar's band and the filter line.
  const int titles = config_.columnTitleHeight + (filterRowVisible_ ? config_.columnFilterHeight : 0);
  // The 2 is the top and bottom margin of one pixel each. The scrollbar band and the filter line
  // are counted even when hidden. With titles of 40, no filter row, 10 rows of 30 and a hoverWidth
  // of 12 this is 2 + 40 + 300 + 12 = 354, plus kHeight.
  return 2 + titles + rows * config_.rowHeight + static_cast<int>(config_.scrollbar.hoverWidth) + GridFilterBar::kHeight;
}

// --- Rows

QCoro::Task<GridStore> DataGrid::prepareRows(std::vector<GridColumn> columns, std::vector<GridRow> rows,
                                             std::chrono::milliseconds slice) {
  // Works on its own copies of the columns and rows, which stay alive while the coroutine is
  // suspended, and touches no member of the grid. The finished store is meant for appendRows().
  GridStore store(std::move(columns));
  QElapsedTimer clock;
  clock.start();
  constexpr std::size_t kChunk = 256;
  for (std::size_t begin = 0; begin < rows.size(); begin += kChunk) {
    // The end can lie past the last row: 600 rows are asked for as 0 to 256, 256 to 512 and 512 to
    // 768, so prepare() has to stop at the last row itself.
    store.prepare(rows, begin, begin + kChunk);
    // The clock is read between chunks only, so a slice may run over by up to one chunk. The
    // second test avoids a pointless pause after the last chunk.
    if (clock.elapsed() >= slice.count() && begin + kChunk < rows.size()) {
      // Even a sleep of zero goes back to the event loop, so painting and input get their turn
      // before the next slice.
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
      clock.restart();
    }
  }
  co_return store;
}

void DataGrid::appendRows(GridStore&& prepared) {
  // A store can be joined as it is only if its columns match in number, field, kind and pattern.
  // The count is compared first, which also keeps the loop from reading past the end of columns_.
  bool sameColumns = prepared.columnCount() == static_cast<int>(columns_.size());
  for (int c = 0; sameColumns && c < prepared.columnCount(); ++c)
    sameColumns = prepared.column(c).field == columns_[static_cast<std::size_t>(c)].field &&
                  prepared.column(c).kind == columns_[static_cast<std::size_t>(c)].kind &&
                  prepared.column(c).pattern == columns_[static_cast<std::size_t>(c)].pattern;
  if (sameColumns) {
    model_->store().append(std::move(prepared));
  } else {
    // Prepared for other columns: tie the rows to these columns now.
    std::vector<GridRow> rows;
    rows.reserve(prepared.rowCount());
    for (std::size_t r = 0; r < prepared.rowCount(); ++r) rows.push_back(prepared.row(r));
    model_->store().prepare(rows);
  }
  // The model hears of the new rows before the query runs over them, and the selection is handed
  // over last, once the shown rows are settled.
  model_->storeChanged();
  applyQuery();
  model_->setSelectedStoreRows(selected_);
}

void DataGrid::appendRows(const std::vector<GridRow>& rows) {
  GridStore prepared(columns_);
  prepared.prepare(rows);
  appendRows(std::move(prepared));
}

// The overloads for plain rows and for a table prepare a store with the grid's own columns, so
// they always take the direct append.
void DataGrid::appendRows(GridTable&& table) {
  GridStore prepared(columns_);
  prepared.prepare(std::move(table));
  appendRows(std::move(prepared));
}

void DataGrid::clearRows() {
  model_->store().clear();
  // selected_ holds store rows, which mean nothing once the store is empty; left in place, they
  // would point at whatever rows are loaded next.
  selected_.clear();
  model_->storeChanged();
  applyQuery();
}

std::size_t DataGrid::totalRowCount() const { return model_->store().rowCount(); }
int DataGrid::shownRowCount() const { return model_->rowCount(); }

// Takes a row as shown, after the query, and gives an empty row when there is no such row.
GridRow DataGrid::shownRow(int row) const {
  const int r = model_->storeRow(row);
  return r < 0 ? GridRow() : model_->store().row(static_cast<std::size_t>(r));
}

// An unknown field or a row that is not shown gives an empty string, so callers need not check
// either first.
QString DataGrid::cellText(int row, const QString& field) const {
  const int r = model_->storeRow(row);
  const int c = logicalIndex(field);
  return r < 0 || c < 0 ? QString() : model_->store().display(static_cast<std::size_t>(r), c);
}

// Passes the visible columns and the shown rows along with the store, so the builder knows the
// grid's present view and not just its data.
grid_csv::Builder DataGrid::csvBuilder() const {
  return grid_csv::Builder(model_->store(), visibleLogical(), model_->shownRows());
}

// --- Look and modes

void DataGrid::setShowLoading(bool show) {
  loading_ = show;
  // The overlay is in no layout, so it is sized by hand to cover the grid, then raised above the
  // views, which are its siblings.
  overlay_->setGeometry(rect());
  overlay_->setVisible(show);
  if (show) overlay_->raise();
}

bool DataGrid::isLoading() const { return loading_; }

// Counts loads that overlap, so the indicator stays until the last one ends: after two begins, the
// first end leaves the count at 1 and the overlay up. Each call needs its own endLoading().
void DataGrid::beginLoading() {
  ++loadsInFlight_;
  setShowLoading(true);
}

void DataGrid::endLoading() {
  // An end without a begin is ignored, which keeps the count from going below zero. Calling
  // setShowLoading() directly does not change the count.
  if (loadsInFlight_ > 0 && --loadsInFlight_ == 0) setShowLoading(false);
}

void DataGrid::setSelectingMode(GridSelectingMode mode) {
  selectingMode_ = mode;
  // The mark is set again at once, since the current cell does not change with the mode and no
  // currentChanged signal would do it.
  model_->setCurrentShownRow(mode == GridSelectingMode::Row ? currentRow() : -1);
}

void DataGrid::setShowColumnFilter(bool show) {
  filterRowVisible_ = show;
  for (auto* v : views_) {
    v->gridHeader()->setFilterRowVisible(show);
    // Measured after the filter row is switched, because the size hint depends on it. All three
    // headers are changed, so that the first rows start at the same height.
    v->gridHeader()->setFixedHeight(v->gridHeader()->sizeHint().height());
  }
  syncFilterEdits();
}

// --- Parts

GridTableView* DataGrid::view(GridFrozen section) const { return views_[sectionOf(section)]; }

// The view follows from the column's frozen state, so the result may be a different view after the
// column is frozen or released. An unknown field gives null, which headerOfColumn() passes on.
GridTableView* DataGrid::viewOfColumn(const QString& field) const {
  const int c = logicalIndex(field);
  return c < 0 ? nullptr : views_[sectionOf(frozen_[static_cast<std::size_t>(c)])];
}

GridHeaderView* DataGrid::headerOfColumn(const QString& field) const {
  auto* v = viewOfColumn(field);
  return v ? v->gridHeader() : nullptr;
}
