#include "presentation/grid/data_grid.h"

#include "presentation/grid/filter_popup.h"
#include "presentation/grid/grid_filter_bar.h"
#include "presentation/grid/grid_cell_delegate.h"
#include "presentation/grid/grid_export.h"
#include "presentation/grid/grid_header_view.h"
#include "presentation/grid/grid_query.h"
#include "presentation/grid/grid_state_handle.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/grid/loading_overlay.h"
#include "presentation/grid/set_columns_popup.h"
#include "infrastructure/services/url_launcher.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <set>

namespace {

constexpr int kStart = 0;
constexpr int kMiddle = 1;
constexpr int kEnd = 2;

int sectionOf(GridFrozen f) { return f == GridFrozen::Start ? kStart : f == GridFrozen::End ? kEnd : kMiddle; }

// A handler may run a nested event loop (a modal dialog) in which its screen deletes the grid,
// and with it the stored handler and its captures: it is called through a copy.
template <typename Handler, typename... Args>
void callHandler(const Handler& handler, Args&&... args) {
  if (!handler) return;
  Handler copy = handler;
  copy(std::forward<Args>(args)...);
}

// Whether a condition can leave a row out: an empty text that a row must contain, start or
// end with lets every row through.
bool narrows(const GridFilterCondition& c) {
  return !c.value.isEmpty() ||
         (c.type != FilterType::Contains && c.type != FilterType::StartsWith && c.type != FilterType::EndsWith);
}

// How the filter row shows a condition: the text alone for "contains", a sign or word before it
// for the other kinds.
QString shortForm(const GridFilterCondition& c) {
  switch (c.type) {
    case FilterType::Contains: return c.value;
    case FilterType::Equals: return QStringLiteral("= ") + c.value;
    case FilterType::StartsWith: return QStringLiteral("starts ") + c.value;
    case FilterType::EndsWith: return QStringLiteral("ends ") + c.value;
    case FilterType::GreaterThan: return QStringLiteral("> ") + c.value;
    case FilterType::GreaterThanOrEqualTo: return QStringLiteral("\u2265 ") + c.value;
    case FilterType::LessThan: return QStringLiteral("< ") + c.value;
    case FilterType::LessThanOrEqualTo: return QStringLiteral("\u2264 ") + c.value;
  }
  return c.value;
}

// "greater than "1.5"": the kind in words and the text as entered.
QString longForm(const GridTexts& texts, const GridFilterCondition& c) {
  return FilterPopup::kindText(texts, c.type).toLower() + QStringLiteral(" \u201C") + c.value + QStringLiteral("\u201D");
}

QString scrollbarStyle(const GridConfig& c) {
  // Thin at rest, thicker while dragged; the bar's full width is the pointer's target.
  const auto& s = c.scrollbar;
  const int width = static_cast<int>(s.hoverWidth);
  const int rest = (width - static_cast<int>(s.thickness)) / 2;
  const int drag = (width - static_cast<int>(s.thicknessWhileDragging)) / 2;
  const QString handle = c.iconColor.name(QColor::HexArgb);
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

// A cell as the clipboard gets it: as shown, with a text guarded as the CSV export guards it.
QString copiedCell(const GridStore& store, std::size_t row, int column) {
  const QString& shown = store.display(row, column);
  return !store.data(column).isNumber() && store.value(row, column).isText() ? grid_csv::formulaGuarded(shown) : shown;
}

}  // namespace

DataGrid::DataGrid(std::vector<GridColumn> columns, std::vector<GridRow> rows, GridConfig config,
                   GridSelectionMode mode, DataGridHandlers handlers, QWidget* parent)
    : QWidget(parent), columns_(std::move(columns)), config_(std::move(config)), mode_(mode), handlers_(std::move(handlers)) {
  setObjectName(QStringLiteral("dataGrid"));
  const int n = static_cast<int>(columns_.size());
  order_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order_[static_cast<std::size_t>(i)] = i;
  hidden_.assign(static_cast<std::size_t>(n), false);
  frozen_.assign(static_cast<std::size_t>(n), GridFrozen::None);
  homes_.assign(static_cast<std::size_t>(n), Home{});
  widths_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) widths_[static_cast<std::size_t>(i)] = std::max(columns_[static_cast<std::size_t>(i)].width, columns_[static_cast<std::size_t>(i)].minWidth);

  model_ = new GridTableModel(columns_, this);
  delegate_ = new GridCellDelegate(this);
  delegate_->setMultiSelect(mode_ == GridSelectionMode::Multi);
  if (handlers_.rowColor) model_->setRowColour(handlers_.rowColor);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  outer->addLayout(layout, 1);
  const char* names[3] = {"gridStartView", "gridMiddleView", "gridEndView"};
  for (int s = 0; s < 3; ++s) {
    auto* view = new GridTableView(this);
    view->setObjectName(QString::fromLatin1(names[s]));
    view->setModel(model_);
    view->setItemDelegate(delegate_);
    if (s != kMiddle) {
      view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
  filterBar_ = new GridFilterBar(this);
  filterBar_->hide();
  outer->addWidget(filterBar_);
  connect(filterBar_, &GridFilterBar::editRequested, this, [this] { openFilterPopup(); });
  connect(filterBar_, &GridFilterBar::resetRequested, this, [this] { setFilters({}); });
  for (int s = 0; s < 3; ++s) {
    auto* view = views_[s];
    if (s != kMiddle) view->setSelectionModel(views_[kMiddle]->selectionModel());
    auto* header = view->gridHeader();
    connect(header, &QHeaderView::sectionMoved, this, [this, header] {
      if (!applyingLayout_) readOrderFromHeader(header);
    });
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
      if (applyingLayout_ || logical < 0 || logical >= static_cast<int>(widths_.size())) return;
      widths_[static_cast<std::size_t>(logical)] = size;
      applyLayout();
    });
    connect(header, &GridHeaderView::titleClicked, this, &DataGrid::onTitleClicked);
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
    connect(view, &GridTableView::rowClicked, this, &DataGrid::onRowClicked);
    // Only web addresses are opened; anything else the system is not asked about.
    connect(view, &GridTableView::linkClicked, this, [](const QString& address) {
      const QUrl url(address, QUrl::StrictMode);
      if (url_launcher::canLaunch(url)) url_launcher::launch(url);
    });
    connect(view, &GridTableView::rowRightClicked, this, [this](int row, const QPoint& global) {
      if (!handlers_.onRowSecondaryTap) return;
      const int r = model_->storeRow(row);
      if (r < 0) return;
      GridSecondaryClick click;
      click.row = model_->store().row(static_cast<std::size_t>(r));
      click.shownRow = row;
      click.windowPosition = window()->mapFromGlobal(global);
      callHandler(handlers_.onRowSecondaryTap, click);
    });
    connect(view, &GridTableView::enterPressed, this, [this] {
      const int row = currentRow();
      if (row < 0) return;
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
      const QRect cell = v->visualRect(model_->index(std::max(0, currentRow()), logical));
      openColumnMenu(field, v->viewport()->mapToGlobal(cell.bottomLeft()));
    });
    connect(view, &GridTableView::copyPressed, this, &DataGrid::copyToClipboard);
    connect(view, &GridTableView::escapePressed, this, [this] {
      callHandler(handlers_.onSelected, std::nullopt);
    });
  }
  // The frozen views scroll with the middle one, and wheel turns over them scroll it.
  auto* middleBar = views_[kMiddle]->verticalScrollBar();
  for (int s : {kStart, kEnd}) {
    auto* bar = views_[s]->verticalScrollBar();
    connect(middleBar, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    connect(bar, &QScrollBar::valueChanged, middleBar, &QScrollBar::setValue);
    connect(middleBar, &QScrollBar::rangeChanged, bar, &QScrollBar::setRange);
  }
  // Rows coming or going may show or hide the bar on the end view, which changes its width.
  connect(middleBar, &QScrollBar::rangeChanged, this, [this](int, int max) {
    if (applyingLayout_ || !views_[kEnd]->isVisibleTo(this)) return;
    const bool shown = views_[kEnd]->width() > 0 && views_[kEnd]->verticalScrollBar()->isVisible();
    if (shown != (max > 0)) QTimer::singleShot(0, this, [self = QPointer<DataGrid>(this)] {
      if (self) self->applyLayout();
    });
  });
  // Frozen views keep an empty bar band while the middle one scrolls sideways, so rows line up.
  connect(views_[kMiddle]->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    for (int s : {kStart, kEnd})
      views_[s]->setHorizontalScrollBarPolicy(max > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  });
  connect(views_[kMiddle]->horizontalScrollBar(), &QScrollBar::valueChanged, views_[kMiddle]->gridHeader(),
          &GridHeaderView::layoutFilterEdits);
  connect(views_[kMiddle]->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            model_->setCurrentShownRow(selectingMode_ == GridSelectingMode::Row ? current.row() : -1);
            for (auto* v : views_) v->viewport()->update();
          });

  overlay_ = new LoadingOverlay(this);
  setConfig(config_);

  GridStore initial(columns_);
  initial.prepare(rows);
  appendRows(std::move(initial));
  applyLayout();

  QPointer<DataGrid> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) callHandler(self->handlers_.onLoaded, self->stateHandle());
  });
}

DataGrid::~DataGrid() = default;

GridStateHandle DataGrid::stateHandle() { return GridStateHandle(this); }

void DataGrid::applyConfigToView(GridTableView* view) {
  view->gridHeader()->setConfig(config_);
  view->verticalHeader()->setDefaultSectionSize(config_.rowHeight);
  view->verticalHeader()->setMinimumSectionSize(config_.rowHeight);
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
  font.setPixelSize(config_.cellTextStyle.pointSize);
  view->setFont(font);
  view->gridHeader()->setFilterRowVisible(filterRowVisible_);
  view->viewport()->update();
}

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
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

int DataGrid::heightForRows(int rows) const {
  // Border, titles, filter row, the rows, the sideways scrollbar's band and the filter line.
  const int titles = config_.columnTitleHeight + (filterRowVisible_ ? config_.columnFilterHeight : 0);
  return 2 + titles + rows * config_.rowHeight + static_cast<int>(config_.scrollbar.hoverWidth) + GridFilterBar::kHeight;
}

// --- Rows

QCoro::Task<GridStore> DataGrid::prepareRows(std::vector<GridColumn> columns, std::vector<GridRow> rows,
                                             std::chrono::milliseconds slice) {
  GridStore store(std::move(columns));
  QElapsedTimer clock;
  clock.start();
  constexpr std::size_t kChunk = 256;
  for (std::size_t begin = 0; begin < rows.size(); begin += kChunk) {
    store.prepare(rows, begin, begin + kChunk);
    if (clock.elapsed() >= slice.count() && begin + kChunk < rows.size()) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
      clock.restart();
    }
  }
  co_return store;
}

void DataGrid::appendRows(GridStore&& prepared) {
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
  model_->storeChanged();
  applyQuery();
  model_->setSelectedStoreRows(selected_);
}

void DataGrid::appendRows(const std::vector<GridRow>& rows) {
  GridStore prepared(columns_);
  prepared.prepare(rows);
  appendRows(std::move(prepared));
}

void DataGrid::appendRows(GridTable&& table) {
  GridStore prepared(columns_);
  prepared.prepare(std::move(table));
  appendRows(std::move(prepared));
}

void DataGrid::clearRows() {
  model_->store().clear();
  selected_.clear();
  model_->storeChanged();
  applyQuery();
}

std::size_t DataGrid::totalRowCount() const { return model_->store().rowCount(); }
int DataGrid::shownRowCount() const { return model_->rowCount(); }

GridRow DataGrid::shownRow(int row) const {
  const int r = model_->storeRow(row);
  return r < 0 ? GridRow() : model_->store().row(static_cast<std::size_t>(r));
}

QString DataGrid::cellText(int row, const QString& field) const {
  const int r = model_->storeRow(row);
  const int c = logicalIndex(field);
  return r < 0 || c < 0 ? QString() : model_->store().display(static_cast<std::size_t>(r), c);
}

QString DataGrid::copyText() const {
  const int current = currentRow();
  const GridStore& store = model_->store();
  if (selectingMode_ == GridSelectingMode::Cell) {
    const int column = views_[kMiddle]->currentIndex().column();
    const int r = model_->storeRow(current);
    if (r < 0 || column < 0) return {};
    return grid_csv::tabSeparated({}, {{copiedCell(store, static_cast<std::size_t>(r), column)}});
  }
  std::vector<int> rows;  // shown rows
  if (mode_ == GridSelectionMode::Multi && !selected_.empty()) {
    for (const auto r : selected_)
      if (const int shown = model_->shownRow(static_cast<int>(r)); shown >= 0) rows.push_back(shown);
    std::sort(rows.begin(), rows.end());
  } else if (current >= 0) {
    rows.push_back(current);
  }
  if (rows.empty()) return {};
  const std::vector<int> columns = visibleLogical();
  QStringList titles;
  for (const int c : columns) titles << columns_[static_cast<std::size_t>(c)].title;
  std::vector<QStringList> cells;
  for (const int shown : rows) {
    const auto r = static_cast<std::size_t>(model_->storeRow(shown));
    QStringList line;
    for (const int c : columns) line << copiedCell(store, r, c);
    cells.push_back(std::move(line));
  }
  return grid_csv::tabSeparated(titles, cells);
}

bool DataGrid::canCopy() const {
  const int current = currentRow();
  if (selectingMode_ == GridSelectingMode::Cell)
    return model_->storeRow(current) >= 0 && views_[kMiddle]->currentIndex().column() >= 0;
  if (mode_ == GridSelectionMode::Multi && !selected_.empty()) {
    // Stops at the first picked row the filters let through.
    for (const auto r : selected_)
      if (model_->shownRow(static_cast<int>(r)) >= 0) return true;
    return false;
  }
  return current >= 0;
}

void DataGrid::copyToClipboard() const {
  const QString text = copyText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

grid_csv::Builder DataGrid::csvBuilder() const {
  return grid_csv::Builder(model_->store(), visibleLogical(), model_->shownRows());
}

std::vector<GridColumn> DataGrid::allColumns() const {
  std::vector<GridColumn> out;
  for (const int c : order_) {
    GridColumn column = columns_[static_cast<std::size_t>(c)];
    column.width = widths_[static_cast<std::size_t>(c)];
    out.push_back(std::move(column));
  }
  return out;
}

// --- Query

std::vector<int> DataGrid::visibleLogical() const {
  std::vector<int> out;
  for (const int c : order_)
    if (!hidden_[static_cast<std::size_t>(c)]) out.push_back(c);
  return out;
}

void DataGrid::applyQuery() {
  const int current = currentRow();
  const int currentStore = model_->storeRow(current);
  const int currentColumn = views_[kMiddle]->currentIndex().column();
  auto rows = grid_query::filterRows(model_->store(), conditions_, visibleLogical());
  if (sort_) grid_query::sortRows(model_->store(), rows, logicalIndex(sort_->field), sort_->ascending);
  model_->setShownRows(std::move(rows));
  // The current cell follows its row when the row is still shown.
  const int again = model_->shownRow(currentStore);
  if (again >= 0 && currentColumn >= 0) {
    views_[kMiddle]->selectionModel()->setCurrentIndex(model_->index(again, currentColumn), QItemSelectionModel::NoUpdate);
  } else {
    model_->setCurrentShownRow(-1);
  }
  syncFilterEdits();
}

bool DataGrid::isFiltering() const { return std::any_of(conditions_.begin(), conditions_.end(), narrows); }

void DataGrid::syncFilterEdits() {
  // Each column's field shows its conditions: a single "contains" as the text to edit, anything
  // else as a summary that opens the filter pop-up. A filtered column's title is marked.
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
    const QString& field = columns_[static_cast<std::size_t>(c)].field;
    std::vector<const GridFilterCondition*> own;
    for (const auto& condition : conditions_)
      if (condition.column == field) own.push_back(&condition);
    GridHeaderView::FilterCell cell;
    const GridColumn& column = columns_[static_cast<std::size_t>(c)];
    if (column.kind == GridColumn::Kind::Select && column.pickListFilter) {
      // A pick list shows no filter, or the one item the column must equal.
      if (own.empty()) cell.picked = QString();
      else if (own.size() == 1 && own.front()->type == FilterType::Equals && column.items.contains(own.front()->value))
        cell.picked = own.front()->value;
    }
    if (own.size() == 1 && own.front()->type == FilterType::Contains) {
      cell.text = own.front()->value;
    } else if (!own.empty()) {
      QStringList shortForms, longForms;
      for (const auto* condition : own) {
        shortForms << shortForm(*condition);
        longForms << longForm(config_.texts, *condition);
      }
      cell.text = shortForms.join(QStringLiteral(" and "));
      cell.summary = columns_[static_cast<std::size_t>(c)].title + QStringLiteral(": ") + longForms.join(QStringLiteral(" and "));
      cell.editable = false;
    }
    cell.marked = std::any_of(own.begin(), own.end(), [](const auto* k) { return narrows(*k); });
    for (auto* v : views_) v->gridHeader()->setFilterCell(c, cell);
  }
  syncFilterBar();
}

void DataGrid::syncFilterBar() {
  if (!isFiltering()) {
    filterBar_->hide();
    return;
  }
  // The filter row shows conditions on visible columns; the others are named here.
  QStringList unseen;
  for (const auto& condition : conditions_) {
    if (!narrows(condition)) continue;
    if (condition.column == GridFilterCondition::kAllColumns) {
      unseen << config_.texts.filterAllColumns + QLatin1Char(' ') + longForm(config_.texts, condition);
      continue;
    }
    const int c = logicalIndex(condition.column);
    if (c >= 0 && hidden_[static_cast<std::size_t>(c)])
      unseen << columns_[static_cast<std::size_t>(c)].title + QStringLiteral(" (hidden) ") + longForm(config_.texts, condition);
  }
  filterBar_->setState(static_cast<std::size_t>(model_->rowCount()), model_->store().rowCount(), unseen);
  filterBar_->show();
}

// --- Look and modes

void DataGrid::setShowLoading(bool show) {
  loading_ = show;
  overlay_->setGeometry(rect());
  overlay_->setVisible(show);
  if (show) overlay_->raise();
}

bool DataGrid::isLoading() const { return loading_; }

void DataGrid::beginLoading() {
  ++loadsInFlight_;
  setShowLoading(true);
}

void DataGrid::endLoading() {
  if (loadsInFlight_ > 0 && --loadsInFlight_ == 0) setShowLoading(false);
}

void DataGrid::setSelectingMode(GridSelectingMode mode) {
  selectingMode_ = mode;
  model_->setCurrentShownRow(mode == GridSelectingMode::Row ? currentRow() : -1);
}

void DataGrid::setShowColumnFilter(bool show) {
  filterRowVisible_ = show;
  for (auto* v : views_) {
    v->gridHeader()->setFilterRowVisible(show);
    v->gridHeader()->setFixedHeight(v->gridHeader()->sizeHint().height());
  }
  syncFilterEdits();
}

// --- Sort

void DataGrid::sortAscending(const QString& field) {
  if (logicalIndex(field) < 0) return;
  sort_ = GridSortState{field, true};
  applyLayout();
  applyQuery();
}

void DataGrid::sortDescending(const QString& field) {
  if (logicalIndex(field) < 0) return;
  sort_ = GridSortState{field, false};
  applyLayout();
  applyQuery();
}

void DataGrid::sortNone() {
  sort_.reset();
  applyLayout();
  applyQuery();
}

void DataGrid::onTitleClicked(int logical) {
  const QString& field = columns_[static_cast<std::size_t>(logical)].field;
  // None, ascending, descending, none again.
  if (!sort_ || sort_->field != field) sortAscending(field);
  else if (sort_->ascending) sortDescending(field);
  else sortNone();
}

// --- Filters

void DataGrid::setFilters(std::vector<GridFilterCondition> conditions) {
  conditions_ = std::move(conditions);
  applyQuery();
}

void DataGrid::setColumnFilterPick(const QString& field, const QString& item) {
  replaceColumnConditions(field, item.isEmpty() ? std::optional<GridFilterCondition>()
                                                : GridFilterCondition{field, FilterType::Equals, item});
}

void DataGrid::setColumnFilterText(const QString& field, const QString& text) {
  replaceColumnConditions(field, text.isEmpty() ? std::optional<GridFilterCondition>()
                                                : GridFilterCondition{field, FilterType::Contains, text});
}

void DataGrid::replaceColumnConditions(const QString& field, std::optional<GridFilterCondition> replacement) {
  std::vector<GridFilterCondition> next;
  bool placed = false;
  for (const auto& condition : conditions_) {
    if (condition.column != field) {
      next.push_back(condition);
    } else if (!placed) {
      // The new condition replaces the column's conditions where the first of them stood.
      if (replacement) next.push_back(*replacement);
      placed = true;
    }
  }
  if (!placed && replacement) next.push_back(*replacement);
  setFilters(std::move(next));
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

// --- Current cell and selection

void DataGrid::resetCurrentState() {
  views_[kMiddle]->selectionModel()->clearCurrentIndex();
  model_->setCurrentShownRow(-1);
  selected_.clear();
  model_->setSelectedStoreRows(selected_);
}

int DataGrid::currentRow() const {
  const QModelIndex index = views_[kMiddle]->selectionModel()->currentIndex();
  return index.isValid() ? index.row() : -1;
}

void DataGrid::setCurrentCell(int row, const QString& field) {
  const int c = logicalIndex(field);
  if (c < 0 || row < 0 || row >= model_->rowCount()) return;
  views_[kMiddle]->selectionModel()->setCurrentIndex(model_->index(row, c), QItemSelectionModel::NoUpdate);
}

std::vector<GridRow> DataGrid::selectedRows() const {
  std::vector<GridRow> out;
  out.reserve(selected_.size());
  for (const auto r : selected_) out.push_back(model_->store().row(r));
  return out;
}

void DataGrid::refreshRowColours() { model_->refreshRowColours(); }

void DataGrid::markRow(int shownRow) { model_->setMarkedStoreRow(model_->storeRow(shownRow)); }
void DataGrid::clearMarkedRow() { model_->setMarkedStoreRow(-1); }
int DataGrid::markedRow() const { return model_->shownRow(model_->markedStoreRow()); }

void DataGrid::toggleSelected(std::uint32_t storeRow) {
  const auto it = std::find(selected_.begin(), selected_.end(), storeRow);
  if (it != selected_.end()) selected_.erase(it);
  else selected_.push_back(storeRow);
}

void DataGrid::reportSelection() {
  model_->setSelectedStoreRows(selected_);
  callHandler(handlers_.onSelectionChanged, selectedRows());
}

void DataGrid::onRowClicked(int row, Qt::KeyboardModifiers modifiers, bool onCurrent) {
  const int storeRow = model_->storeRow(row);
  if (storeRow < 0) return;
  if (mode_ == GridSelectionMode::Single) {
    if (onCurrent) callHandler(handlers_.onSelected, shownRow(row));
    return;
  }
  const int anchor = currentRow();
  if ((modifiers & Qt::ShiftModifier) && anchor >= 0) {
    // The range from the current cell's row to the clicked row becomes the selection.
    selected_.clear();
    const int step = row >= anchor ? 1 : -1;
    for (int r = anchor;; r += step) {
      selected_.push_back(static_cast<std::uint32_t>(model_->storeRow(r)));
      if (r == row) break;
    }
  } else {
    toggleSelected(static_cast<std::uint32_t>(storeRow));
  }
  reportSelection();
}

// --- Parts

GridTableView* DataGrid::view(GridFrozen section) const { return views_[sectionOf(section)]; }

GridTableView* DataGrid::viewOfColumn(const QString& field) const {
  const int c = logicalIndex(field);
  return c < 0 ? nullptr : views_[sectionOf(frozen_[static_cast<std::size_t>(c)])];
}

GridHeaderView* DataGrid::headerOfColumn(const QString& field) const {
  auto* v = viewOfColumn(field);
  return v ? v->gridHeader() : nullptr;
}

QMenu* DataGrid::openColumnMenu(const QString& field, const QPoint& globalPos) {
  const int c = logicalIndex(field);
  if (c < 0) return nullptr;
  if (columnMenu_) columnMenu_->close();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("gridColumnMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 0; }"
                                     "QMenu::item { padding: 6px 24px 6px 16px; }"
                                     "QMenu::item:selected { background: %4; }"
                                     "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }")
                          .arg(config_.menuBackground.name(QColor::HexArgb), config_.cellTextStyle.color.name(QColor::HexArgb),
                               config_.gridBorderColor.name(QColor::HexArgb), config_.activatedColor.name(QColor::HexArgb)));
  const auto& t = config_.texts;
  if (frozen_[static_cast<std::size_t>(c)] != GridFrozen::None) {
    menu->addAction(t.unfreeze, this, [this, field] { freezeColumn(field, GridFrozen::None); });
  } else {
    menu->addAction(t.freezeToStart, this, [this, field] { freezeColumn(field, GridFrozen::Start); });
    menu->addAction(t.freezeToEnd, this, [this, field] { freezeColumn(field, GridFrozen::End); });
  }
  menu->addSeparator();
  menu->addAction(t.autoFit, this, [this, field] { autoFitColumn(field); });
  auto* hide = menu->addAction(t.hideColumn, this, [this, field] { hideColumn(field, true); });
  hide->setEnabled(!isLastVisibleColumn(field));
  menu->addAction(t.setColumns, this, [this] { openSetColumnsPopup(); });
  menu->addSeparator();
  menu->addAction(t.setFilter, this, [this, field] { openFilterPopup(field); });
  menu->addAction(t.resetFilter, this, [this] { setFilters({}); });
  menu->addSeparator();
  auto* copy = menu->addAction(t.copy, this, &DataGrid::copyToClipboard);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(canCopy());
  menu->addAction(t.exportCsv, this, [this] { grid_export::askAndExport(this); });
  columnMenu_ = menu;
  menu->popup(globalPos);
  return menu;
}

FilterPopup* DataGrid::openFilterPopup(const QString& field) {
  if (filterPopup_) filterPopup_->close();
  std::vector<std::pair<QString, QString>> columns;
  for (const int c : order_) columns.emplace_back(columns_[static_cast<std::size_t>(c)].field, columns_[static_cast<std::size_t>(c)].title);
  auto conditions = conditions_;
  // Opened from a column with no conditions yet: start with one on that column.
  if (conditions.empty()) conditions.push_back({field.isEmpty() ? GridFilterCondition::kAllColumns : field, FilterType::Contains, {}});
  auto* popup = new FilterPopup(config_, std::move(columns), conditions, this);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  connect(popup, &FilterPopup::conditionsChanged, this, [this](const std::vector<GridFilterCondition>& next) { setFilters(next); });
  filterPopup_ = popup;
  setFilters(conditions);
  popup->open();
  return popup;
}

SetColumnsPopup* DataGrid::openSetColumnsPopup() {
  if (setColumnsPopup_) setColumnsPopup_->close();
  std::vector<SetColumnsPopup::Entry> entries;
  for (const int c : order_)
    entries.push_back({columns_[static_cast<std::size_t>(c)].field, columns_[static_cast<std::size_t>(c)].title, !hidden_[static_cast<std::size_t>(c)]});
  auto* popup = new SetColumnsPopup(config_, std::move(entries), this);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  connect(popup, &SetColumnsPopup::visibilityChanged, this, [this](const QString& field, bool visible) { hideColumn(field, !visible); });
  setColumnsPopup_ = popup;
  popup->open();
  return popup;
}

QMenu* DataGrid::columnMenu() const { return columnMenu_.data(); }
FilterPopup* DataGrid::filterPopup() const { return filterPopup_.data(); }
SetColumnsPopup* DataGrid::setColumnsPopup() const { return setColumnsPopup_.data(); }
