#include "presentation/screens/marlo/user_offers_screen.h"

#include "app/service_registry.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/repositories/user_offers_repository.h"
#include "infrastructure/services/error_text.h"
#include "presentation/styles/grid_style.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/grey_panel.h"
#include "presentation/components/load_state_panel.h"
#include "presentation/components/pagination_controls.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_state_handle.h"
#include "presentation/screens/marlo/cancel_offer_dialog.h"
#include "presentation/screens/marlo/offer_action.h"
#include "domain/columns/offer_columns.h"
#include "presentation/styles/theme_follow.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcUserOffers, "brimvale.offers.user")

namespace {

const QString kStatus = QStringLiteral("status");
const QString kRenter = QStringLiteral("rent_user_id");
const QString kNoRenter = QStringLiteral("N/A");

bool hasRenter(const GridRow& row) {
  const GridValue* renter = row.find(kRenter);
  return renter && !(renter->isText() && renter->text() == kNoRenter);
}

}  // namespace

std::vector<GridColumn> UserOffersScreen::buildColumns() { return offer_columns::userOffers(); }

std::vector<GridRow> UserOffersScreen::rowsOfMode(OfferMode mode, std::vector<GridRow> rows) {
  if (mode == OfferMode::History) return rows;
  std::vector<GridRow> kept;
  for (auto& row : rows) {
    const QString status = row.value(kStatus).text();
    const bool keep = mode == OfferMode::My
                          ? status == QStringLiteral("on_marketplace") && !hasRenter(row)
                          : (status == QStringLiteral("rented") || status == QStringLiteral("cancelled_by_renter")) &&
                                hasRenter(row);
    if (keep) kept.push_back(std::move(row));
  }
  return kept;
}

UserOffersScreen::UserOffersScreen(OfferMode mode, RegisterUpdate registerUpdate, QWidget* parent)
    : QWidget(parent),
      mode_(mode),
      userOffersRepository_(std::make_unique<HttpUserOffersRepository>(ServiceRegistry::instance().get<ApiClient>().gateway())),
      offersRepository_(ServiceRegistry::instance().get<OffersRepository>()) {
  setObjectName(QStringLiteral("userOffersScreen"));
  auto* background = new GreyPanel(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(background);
  panel_ = new LoadStatePanel(background);
  auto* inner = new QVBoxLayout(background);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(panel_);

  auto* content = new QWidget(panel_);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 0);
  column->setSpacing(0);
  QPointer<UserOffersScreen> self(this);
  DataGridHandlers handlers;
  handlers.onLoaded = [](GridStateHandle handle) {
    handle.setSelectingMode(GridSelectingMode::Row);
    handle.setShowColumnFilter(true);
  };
  handlers.onSelected = [self](std::optional<GridRow> row) {
    if (self) self->_showCancelOfferDialog(std::move(row));
  };
  grid_ = new DataGrid(buildColumns(), {}, getGridConfig(theme_follow::isDark(this)), GridSelectionMode::Single,
                       std::move(handlers), content);
  grid_->setObjectName(QStringLiteral("userOffersGrid"));
  column->addWidget(grid_, 1);
  pagination_ = new PaginationControls(currentPage_, 0, [self](int page) {
    if (self) self->_onPageChanged(page);
  }, content);
  pagination_->hide();
  column->addWidget(pagination_);
  panel_->setContent(content);
  connect(panel_, &LoadStatePanel::retryRequested, this, [this] { _initializeRows(); });

  theme_follow::follow(this, [this] { followTheme(); });
  _initializeRows();
  if (registerUpdate) registerUpdate([self] {
      if (self) self->_fetchAndInitializeRows();
    });
}

UserOffersScreen::~UserOffersScreen() {
  // An open question goes with the screen; its closing must not reach a screen being destroyed.
  if (dialog_) disconnect(dialog_, nullptr, this, nullptr);
}

bool UserOffersScreen::isLoading() const { return panel_->isLoading(); }

int UserOffersScreen::pageCount() const {
  return PaginationControls::pagesFor(total_, HttpUserOffersRepository::kPageSize);
}

std::int64_t UserOffersScreen::offset() const {
  return static_cast<std::int64_t>(currentPage_ - 1) * HttpUserOffersRepository::kPageSize;
}

void UserOffersScreen::showPage(std::vector<GridRow> rows, std::int64_t total) {
  grid_->clearRows();
  grid_->appendRows(rowsOfMode(mode_, std::move(rows)));
  grid_->resetCurrentState();
  total_ = std::max<std::int64_t>(0, total);
  pagination_->setPages(currentPage_, pageCount());
  pagination_->setVisible(total_ > 0);
  panel_->showContent();
}

QCoro::Task<void> UserOffersScreen::_initializeRows() {
  QPointer<UserOffersScreen> self(this);
  panel_->showLoading();
  QString failure;
  try {
    UserOffersFetchResult page = co_await userOffersRepository_->fetchUserOfferRows(mode_, offset());
    if (!self) co_return;
    showPage(std::move(page.items), page.count);
    co_return;
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  qCWarning(lcUserOffers).noquote() << "Error fetching user offers:" << failure;
  panel_->showFailure(failure);
}

QCoro::Task<void> UserOffersScreen::_fetchAndInitializeRows() {
  QPointer<UserOffersScreen> self(this);
  QPointer<DataGrid> grid(grid_);
  grid_->beginLoading();
  QString failure;
  try {
    UserOffersFetchResult page = co_await userOffersRepository_->fetchUserOfferRows(mode_, offset());
    if (!self) co_return;
    showPage(std::move(page.items), page.count);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  // The rows stay as they were; only the log hears of it.
  if (!failure.isEmpty()) qCWarning(lcUserOffers).noquote() << QStringLiteral("Error fetching rent servers: ") + failure;
  if (grid) grid->endLoading();
}

void UserOffersScreen::_onPageChanged(int page) {
  if (page < 1 || page > pageCount()) return;
  currentPage_ = page;
  _initializeRows();
}

void UserOffersScreen::_showCancelOfferDialog(std::optional<GridRow> row) {
  if (mode_ == OfferMode::History || !row || dialog_) return;
  const QString id = row->value(QStringLiteral("id")).textForm();
  QPointer<UserOffersScreen> self(this);
  auto* dialog = new CancelOfferDialog([self, id] {
    if (self) self->cancel(id);
  }, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  // However it closes, the page is read again.
  connect(dialog, &QDialog::finished, this, [this] { _initializeRows(); });
  dialog->open();
}

QCoro::Task<void> UserOffersScreen::cancel(QString id) {
  OffersRepository* repository = &offersRepository_;
  std::function<QCoro::Task<ActionOutcome>(ActionProgress)> action = [repository, id](ActionProgress progress) { return repository->cancelOffer(id, std::move(progress)); };
  co_await offer_action::finish(this, dialog_, action, QStringLiteral("Offer cancel successfully!"),
                                QStringLiteral("Failed to cancel offer: "));
}

void UserOffersScreen::followTheme() {
  const bool dark = theme_follow::isDark(this);
  if (grid_->config().isDarkTheme != dark) grid_->setConfig(getGridConfig(dark));
}
