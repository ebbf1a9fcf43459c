#include "presentation/screens/marlo/offers_screen.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/services/error_text.h"
#include "presentation/styles/grid_style.h"
#include "presentation/components/grey_panel.h"
#include "presentation/components/load_state_panel.h"
#include "presentation/components/pagination_controls.h"
#include "presentation/elements/icons.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_state_handle.h"
#include "presentation/screens/marlo/offer_action.h"
#include "domain/columns/offer_columns.h"
#include "presentation/screens/marlo/rent_coins_dialog.h"
#include "presentation/screens/marlo/user_offers_screen.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcOffersScreen, "brimvale.offers.market")

namespace {

constexpr int kRentedTab = 0;
constexpr int kMyTab = 1;
constexpr int kHistoryTab = 2;

QToolButton* updateButton(QWidget* parent, const QString& name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(QStringLiteral("Update"));
  button->setAccessibleName(button->toolTip());
  button->setAutoRaise(true);
  button->setIconSize(QSize(24, 24));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

OfferMode modeOfTab(int index) {
  if (index == kRentedTab) return OfferMode::Rented;
  if (index == kHistoryTab) return OfferMode::History;
  return OfferMode::My;
}

}  // namespace

std::vector<GridColumn> OffersScreen::buildColumns() { return offer_columns::market(); }

OffersScreen::OffersScreen(QWidget* parent)
    : QWidget(parent), offersRepository_(ServiceRegistry::instance().get<OffersRepository>()) {
  setObjectName(QStringLiteral("offersScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildMarketHalf(), 1);
  layout->addWidget(buildUserHalf(), 1);

  theme_follow::follow(this, [this] { followTheme(); });
  _initializeRows();
  tabs_->setCurrentIndex(kMyTab);
  showTab(kMyTab);
  connect(tabs_, &QTabBar::currentChanged, this, &OffersScreen::showTab);
}

QWidget* OffersScreen::buildMarketHalf() {
  auto* half = new GreyPanel(this);
  half->setObjectName(QStringLiteral("marketHalf"));
  auto* outer = new QVBoxLayout(half);
  outer->setContentsMargins(0, 0, 0, 0);
  panel_ = new LoadStatePanel(half);
  panel_->setObjectName(QStringLiteral("marketPanel"));
  outer->addWidget(panel_);

  auto* content = new QWidget(panel_);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  marketBar_ = new QWidget(content);
  marketBar_->setObjectName(QStringLiteral("marketBar"));
  auto* bar = new QHBoxLayout(marketBar_);
  bar->setContentsMargins(8, 2, 8, 2);
  bar->addStretch(1);
  marketUpdate_ = updateButton(marketBar_, QStringLiteral("marketUpdateButton"));
  bar->addWidget(marketUpdate_);
  column->addWidget(marketBar_);

  QPointer<OffersScreen> self(this);
  DataGridHandlers handlers;
  handlers.onLoaded = [](GridStateHandle handle) {
    handle.setSelectingMode(GridSelectingMode::Row);
    handle.setShowColumnFilter(true);
  };
  handlers.onSelected = [self](std::optional<GridRow> row) {
    if (self) self->_showCreateOfferDialog(std::move(row));
  };
  grid_ = new DataGrid(buildColumns(), {}, getGridConfig(theme_follow::isDark(this)), GridSelectionMode::Single,
                       std::move(handlers), content);
  grid_->setObjectName(QStringLiteral("offersGrid"));
  auto* gridBox = new QVBoxLayout();
  gridBox->setContentsMargins(8, 4, 8, 0);
  gridBox->addWidget(grid_);
  column->addLayout(gridBox, 1);
  pagination_ = new PaginationControls(currentPage_, 0, [self](int page) {
    if (self) self->_onPageChanged(page);
  }, content);
  column->addWidget(pagination_);
  panel_->setContent(content);

  connect(marketUpdate_, &QToolButton::clicked, this, [this] { _initializeRows(); });
  connect(panel_, &LoadStatePanel::retryRequested, this, [this] { _initializeRows(); });
  return half;
}

QWidget* OffersScreen::buildUserHalf() {
  auto* half = new GreyPanel(this);
  half->setObjectName(QStringLiteral("userHalf"));
  auto* column = new QVBoxLayout(half);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  userBar_ = new QWidget(half);
  userBar_->setObjectName(QStringLiteral("userBar"));
  auto* row = new QHBoxLayout(userBar_);
  row->setContentsMargins(8, 0, 8, 0);
  tabs_ = new QTabBar(userBar_);
  tabs_->setObjectName(QStringLiteral("userOffersTabs"));
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);
  tabs_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  for (const char* title : {"Rent offers", "My offers", "History"}) tabs_->addTab(QString::fromLatin1(title));
  row->addWidget(tabs_, 1);
  userUpdate_ = updateButton(userBar_, QStringLiteral("userUpdateButton"));
  row->addWidget(userUpdate_);
  column->addWidget(userBar_);
  userPage_ = new QWidget(half);
  auto* page = new QVBoxLayout(userPage_);
  page->setContentsMargins(0, 0, 0, 0);
  column->addWidget(userPage_, 1);
  connect(userUpdate_, &QToolButton::clicked, this, &OffersScreen::runUserUpdate);
  return half;
}

bool OffersScreen::isLoading() const { return panel_->isLoading(); }

int OffersScreen::pageCount() const {
  return PaginationControls::pagesFor(total_, OffersRepository::kPageSize);
}

QCoro::Task<void> OffersScreen::_initializeRows() {
  QPointer<OffersScreen> self(this);
  panel_->showLoading();
  QString failure;
  try {
    const std::int64_t offset = static_cast<std::int64_t>(currentPage_ - 1) * OffersRepository::kPageSize;
    OffersFetchResult page = co_await offersRepository_.fetchOfferRows(offset);
    if (!self) co_return;
    grid_->clearRows();
    grid_->appendRows(page.items);
    grid_->resetCurrentState();
    total_ = std::max<std::int64_t>(0, page.count);
    pagination_->setPages(currentPage_, pageCount());
    panel_->showContent();
    co_return;
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  qCWarning(lcOffersScreen).noquote() << "Error fetching offers:" << failure;
  panel_->showFailure(failure);
}

void OffersScreen::_onPageChanged(int page) {
  if (page < 1 || page > pageCount()) return;
  currentPage_ = page;
  _initializeRows();
}

void OffersScreen::_showCreateOfferDialog(std::optional<GridRow> row) {
  if (!row || dialog_) return;
  const QString id = row->value(QStringLiteral("id")).textForm();
  QPointer<OffersScreen> self(this);
  auto* dialog = new RentCoinsDialog(row->value(QStringLiteral("amount")), row->value(QStringLiteral("rent_time")),
                                     row->value(QStringLiteral("total_earnings")), [self, id] {
                                       if (self) self->lease(id);
                                     },
                                     this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  dialog->open();
}

QCoro::Task<void> OffersScreen::lease(QString id) {
  OffersRepository* repository = &offersRepository_;
  std::function<QCoro::Task<ActionOutcome>(ActionProgress)> action = [repository, id](ActionProgress progress) { return repository->leaseOffer(id, std::move(progress)); };
  co_await offer_action::finish(this, dialog_, action, QStringLiteral("Offer leased successfully!"),
                                QStringLiteral("Failed to lease offer: "));
}

void OffersScreen::showTab(int index) {
  currentMode_ = modeOfTab(index);
  // Only the shown tab's grid exists; a tab shown again starts anew on its first page.
  if (userOffers_) {
    userOffers_->hide();
    userOffers_->deleteLater();
  }
  QPointer<OffersScreen> self(this);
  const OfferMode mode = currentMode_;
  auto registerUpdate = [self, mode](std::function<void()> update) {
    if (!self) return;
    if (mode == OfferMode::Rented) self->_userRentOffersUpdate = std::move(update);
    else if (mode == OfferMode::My) self->_userMyOffersUpdate = std::move(update);
    else self->_userHistoryOffersUpdate = std::move(update);
  };
  userOffers_ = new UserOffersScreen(mode, registerUpdate, userPage_);
  userPage_->layout()->addWidget(userOffers_);
}

void OffersScreen::runUserUpdate() {
  // Through a copy: the refresh may outlive a tab switch it triggers.
  std::function<void()> update = currentMode_ == OfferMode::My       ? _userMyOffersUpdate
                                 : currentMode_ == OfferMode::Rented ? _userRentOffersUpdate
                                                                     : _userHistoryOffersUpdate;
  if (update) update();
}

void OffersScreen::followTheme() {
  const bool dark = theme_follow::isDark(this);
  if (grid_->config().isDarkTheme != dark) grid_->setConfig(getGridConfig(dark));
  // The bars take the header-bar colour: black in the dark look; none in the light one, where
  // the grey under them shows.
  // (A palette set on a bar reaches the tabs in it: in the light look none is set at all.)
  QPalette black;
  black.setColor(QPalette::Window, Qt::black);
  for (QWidget* bar : {marketBar_, userBar_}) {
    bar->setAutoFillBackground(dark);
    bar->setPalette(dark ? black : QPalette());
  }
  for (QToolButton* update : {marketUpdate_, userUpdate_}) update->setIcon(icons::refresh(app_theme::foreground(dark)));
}
