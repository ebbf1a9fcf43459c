/*
 * Builds a whole page around one grid from a description: an optional bar with a refresh button,
 * the grid, and page controls when there is a page size. Rows come either from a direct read of a
 * list or from an awaited fetch, and both end in showRows(). Paged pages show loading and failure
 * in a panel around the content; the others use the grid's own loading state and the notice inside
 * it. The page may be destroyed during any wait, so coroutines and callbacks hold a guarded
 * pointer and test it before touching members.
 */
#include "presentation/grid_page/grid_page.h"

#include "app/service_registry.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/load_state_panel.h"
#include "presentation/components/pagination_controls.h"
#include "presentation/components/refresh_button.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/saved_views.h"
#include "presentation/grid_page/empty_grid_notice.h"
#include "presentation/navigation/home_tabs.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/grid_style.h"
#include "presentation/styles/theme_follow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

PreferencesStore& store() { return ServiceRegistry::instance().get<PreferencesStore>(); }

GridConfig configFor(const GridPageDescription& description, bool dark) {
  GridConfig config = getGridConfig(dark);
  config.autoSizeColumns = description.fitColumnsToWidth;
  return config;
}

}  // namespace

// Adapts a task that gives a plain table to the form a page fetch returns; the other fields keep
// their defaults.
QCoro::Task<GridPageRows> wholeTable(QCoro::Task<GridTable> table) {
  GridPageRows rows;
  rows.table = co_await std::move(table);
  co_return rows;
}

GridPage::GridPage(GridPageDescription description, QWidget* parent)
    : QWidget(parent), description_(std::move(description)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, description_.topGap, 0, 0);
  layout->setSpacing(0);
  QWidget* content = buildContent();
  // Only paged pages get a panel. Elsewhere panel_ stays null, which is how other methods tell the
  // two kinds apart.
  if (description_.pageSize > 0) {
    panel_ = new LoadStatePanel(this);
    panel_->setContent(content);
    connect(panel_, &LoadStatePanel::retryRequested, this, [this] { loadPage(currentPage_); });
    layout->addWidget(panel_, 1);
  } else {
    layout->addWidget(content, 1);
  }
  theme_follow::follow(this, [this] { followTheme(); });
}

QWidget* GridPage::buildContent() {
  const GridPageDescription& d = description_;
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(d.barGap);
  // Without a refresh tip there is no bar at all, so a hint is not shown and addToBar() does
  // nothing.
  if (!d.refreshTip.isEmpty()) {
    bar_ = new QWidget(content);
    bar_->setObjectName(d.gridName + QStringLiteral("Bar"));
    barLayout_ = new QHBoxLayout(bar_);
    barLayout_->setContentsMargins(d.barMargins);
    if (!d.hint.isEmpty()) {
      hint_ = new QLabel(d.hint, bar_);
      hint_->setObjectName(QStringLiteral("gridPageHint"));
      addToBar(hint_);
    }
    // The stretch separates the leading widgets from the refresh button, which it pushes to the
    // far end.
    barLayout_->addStretch(1);
    refresh_ = refresh_button::make(d.refreshTip, d.refreshName, bar_);
    barLayout_->addWidget(refresh_);
    column->addWidget(bar_);
    connect(refresh_, &QToolButton::clicked, this, [this] {
      // Looked up at the time of the click: panel_ is created after this content is built.
      if (panel_) loadPage(currentPage_);
      else reload();
    });
  }

  QPointer<GridPage> self(this);
  DataGridHandlers handlers;
  if (d.chosen) handlers.onSelected = [self](std::optional<GridRow> row) {
      // An empty row means the selection was dropped, which is not a choice.
      if (!self || !row) return;
      // Through a copy: choosing may replace the page's rows.
      const auto chosen = self->description_.chosen;
      chosen(*row);
    };
  if (d.secondaryClick) handlers.onRowSecondaryTap = [self](const GridSecondaryClick& click) {
      if (self) self->description_.secondaryClick(click);
    };
  if (d.rowColour) handlers.rowColor = [self](const GridRow& row) {
      return self ? self->description_.rowColour(row) : QColor(Qt::transparent);
    };
  grid_ = new DataGrid(d.columns, {}, configFor(d, theme_follow::isDark(this)), d.selection, std::move(handlers), content);
  grid_->setObjectName(d.gridName);
  // Configured at once, so the page holds one grid and nothing arrives later.
  grid_->setSelectingMode(GridSelectingMode::Row);
  grid_->setShowColumnFilter(d.columnFilter);
  // Columns are arranged at once, but stored conditions and sort are posted to the event loop and
  // reach the grid after this constructor code has run.
  if (!d.viewKey.isEmpty()) SavedViews::loadFiltersAndSort(grid_, store(), d.viewKey);
  notice_ = new EmptyGridNotice(grid_);
  auto* gridBox = new QVBoxLayout();
  gridBox->setContentsMargins(d.gridMargins);
  gridBox->addWidget(grid_);
  column->addLayout(gridBox, 1);

  if (d.pageSize > 0) {
    // The total is unknown until the first rows arrive, so the controls start with 0.
    pagination_ = new PaginationControls(currentPage_, 0, [self](int page) {
      if (self) self->goToPage(page);
    }, content);
    if (d.hidePagesWhenEmpty) pagination_->hide();
    column->addWidget(pagination_);
  }
  return content;
}

GridPage::~GridPage() {
  // An open dialog goes with the page; its closing must not reach a page being destroyed.
  if (dialog_) disconnect(dialog_, nullptr, this, nullptr);
}

void GridPage::addToBar(QWidget* widget) {
  if (!barLayout_) return;
  widget->setParent(bar_);
  // Inserts ahead of the stretch and counts up: a hint takes position 0, the next widget 1, so
  // widgets keep the order in which they were added.
  barLayout_->insertWidget(barLeading_++, widget);
}

int GridPage::pageCount() const {
  return description_.pageSize > 0 ? PaginationControls::pagesFor(total_, description_.pageSize) : 1;
}

bool GridPage::isLoading() const { return panel_ ? panel_->isLoading() : grid_->isLoading(); }

QCoro::Task<void> GridPage::start() {
  QPointer<GridPage> self(this);
  // A direct read wins over a fetch when the description has one. The first load counts as done
  // even if it failed.
  if (description_.read) readList(true);
  else if (panel_) co_await loadPage(currentPage_);
  else co_await fill(true);
  if (self) firstLoadDone_ = true;
}

QCoro::Task<void> GridPage::reload() {
  if (description_.read) {
    readList(false);
    co_return;
  }
  // Also used on paged pages, where it fetches the current page again without the panel.
  co_await fill(false);
}

// Fetches the current page and shows it. The result is the error text, and an empty string means
// success; exceptions end here, so callers test a string instead of catching.
QCoro::Task<QString> GridPage::fetchAndShow() {
  QPointer<GridPage> self(this);
  // Pages count from 1: page 3 with 50 rows a page starts at row 100. A page size of 0 gives
  // offset 0. The cast comes first so the product is computed in 64 bits.
  const std::int64_t offset = static_cast<std::int64_t>(currentPage_ - 1) * std::max(description_.pageSize, 0);
  try {
    // The fetch keeps what it needs, whatever becomes of the page.
    QCoro::Task<GridPageRows> pending = description_.fetch(offset);
    GridPageRows rows = co_await std::move(pending);
    // Inside the try, so an error while showing the rows is reported like a failed fetch.
    if (self) showRows(std::move(rows));
    co_return QString();
  } catch (...) {
    co_return errorText(std::current_exception());
  }
}

QCoro::Task<void> GridPage::fill(bool first) {
  QPointer<GridPage> self(this);
  QPointer<DataGrid> grid(grid_);
  // A reload shows that it is under way; a first fill shows the empty grid until it is in.
  if (!first) grid_->beginLoading();
  const QString failure = co_await fetchAndShow();
  if (!self) co_return;
  if (!failure.isEmpty()) {
    // The rows shown stay.
    if (!first) logLine(description_.reloadFailure + failure);
    else explainEmpty(failure);
  }
  // Runs after the rows are in, and also after a failure; the stored sort itself is applied on a
  // later turn of the event loop.
  if (!description_.viewKey.isEmpty()) SavedViews::loadSort(grid_, store(), description_.viewKey);
  // Matches the beginLoading() above, which a first fill skips.
  if (grid && !first) grid->endLoading();
}

void GridPage::goToPage(int page) {
  // The returned task is dropped on purpose of the call: a QCoro task starts at once and runs on
  // without being awaited.
  if (page >= 1 && page <= pageCount()) loadPage(page);
}

QCoro::Task<void> GridPage::loadPage(int page) {
  QPointer<GridPage> self(this);
  // Set before the fetch, which works out its offset from it. It stays set after a failure, so a
  // retry asks for the same page.
  currentPage_ = page;
  panel_->showLoading();
  const QString failure = co_await fetchAndShow();
  if (!self) co_return;
  if (failure.isEmpty()) {
    panel_->showContent();
    co_return;
  }
  logLine(description_.firstFillFailure + failure);
  panel_->showFailure(failure);
}

void GridPage::readList(bool first) {
  std::vector<GridRow> rows;
  try {
    rows = description_.read();
  } catch (const std::exception& e) {
    // An unreadable list leaves the page as it was.
    const QString failure = QString::fromUtf8(e.what());
    logLine(description_.reloadFailure + failure);
    if (first) explainEmpty(failure);
    return;
  }
  // Fills the row list only; the empty table sends showRows() down its second branch.
  showRows({{}, std::move(rows), 0});
}

void GridPage::showRows(GridPageRows rows) {
  // Any successful load removes the notice, even one that brings no rows.
  notice_->clear();
  grid_->clearRows();
  // Rows arrive as a table or as a list of rows. The table is used when it has rows, otherwise the
  // list, which may itself be empty.
  if (rows.table.rowCount() > 0) {
    // The filter conditions stay and apply to the new rows.
    grid_->appendRows(std::move(rows.table));
  } else {
    grid_->appendRows(rows.rows);
    grid_->resetCurrentState();
  }
  if (!pagination_) return;
  // A negative total counts as none. It must be stored before pageCount() is called, since that
  // reads total_.
  total_ = std::max<std::int64_t>(0, rows.total);
  pagination_->setPages(currentPage_, pageCount());
  if (description_.hidePagesWhenEmpty) pagination_->setVisible(total_ > 0);
}

void GridPage::explainEmpty(const QString& failure) {
  QPointer<GridPage> self(this);
  // A missing setting is explained in place of the failure, because trying again would not help
  // until it is set.
  const QString missing = description_.missingSetting ? description_.missingSetting() : QString();
  if (!missing.isEmpty()) {
    notice_->showWhy(missing, QStringLiteral("Open Settings"), [self] {
      if (self) home_tabs::show(self, QStringLiteral("Settings"));
    });
    return;
  }
  const QString subject = description_.failureSubject.isEmpty() ? QStringLiteral("The rows could not be loaded")
                                                                : description_.failureSubject;
  // Reads, for example, "The rows could not be loaded: " followed by the failure. The button calls
  // reload(), not start().
  notice_->showWhy(subject + QStringLiteral(": ") + failure, QStringLiteral("Try again"), [self] {
    if (self) self->reload();
  });
}

QCoro::Task<void> GridPage::saveView() {
  if (description_.viewKey.isEmpty()) co_return;
  co_await SavedViews::saveFiltersAndSort(grid_, store(), description_.viewKey);
}

void GridPage::showDialog(QDialog* dialog) {
  // The dialog deletes itself when closed. open() returns at once, so the caller goes on while the
  // dialog is up, and dialog_ lets the destructor cut its connections to the page.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  dialog->open();
}

void GridPage::logLine(const QString& line) const {
  // A description without a log category drops its lines silently.
  if (!description_.log) return;
  const QLoggingCategory& category = description_.log();
  if (!category.isEnabled(description_.logLevel)) return;
  // The logger is built by hand because the category and the level are known only at run time,
  // while the logging macros fix the level in the code.
  QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
  if (description_.logLevel == QtDebugMsg) logger.debug().noquote() << line;
  else if (description_.logLevel == QtInfoMsg) logger.info().noquote() << line;
  else logger.warning().noquote() << line;
}

void GridPage::followTheme() {
  const bool dark = theme_follow::isDark(this);
  if (hint_) hint_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::foreground(dark).name()));
  // The grid is configured again only when the theme really differs from the one it has; the
  // hint's colour is simply set each time.
  if (grid_->config().isDarkTheme != dark) grid_->setConfig(configFor(description_, dark));
}
