/*
 * Puts the market grid above the user's own offers and keeps the two halves independent. The
 * market is one GridPage for the life of the screen, while the lower half holds a UserOffersScreen
 * that is replaced on each tab change. A chosen market row opens a RentCoinsDialog, whose
 * agreement leads to lease() and from there to offer_action::finish(). Each lower grid registers
 * its refresh in the slot of its mode, and the lower "Update" button runs the slot of the current
 * mode. Both halves must be built before the theme, the market or the tabs are touched.
 */
#include "presentation/screens/marlo/offers_screen.h"
#include "domain/fields/offer_fields.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/offers_repository.h"
#include "presentation/components/grey_panel.h"
#include "presentation/components/pagination_controls.h"
#include "presentation/components/load_state_panel.h"
#include "presentation/components/refresh_button.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid_page/grid_page.h"
#include "presentation/screens/marlo/offer_action.h"
#include "domain/columns/offer_columns.h"
#include "presentation/screens/marlo/rent_coins_dialog.h"
#include "presentation/screens/marlo/user_offers_screen.h"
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

// An index that is neither the rented nor the history tab gives My, so the -1 that QTabBar reports
// for no current tab is covered too.
OfferMode modeOfTab(int index) {
  if (index == kRentedTab) return OfferMode::Rented;
  if (index == kHistoryTab) return OfferMode::History;
  return OfferMode::My;
}

// A fetched page of the market as the grid page takes it.
QCoro::Task<GridPageRows> pageOf(QCoro::Task<OffersFetchResult> fetched) {
  // The task is taken by value, so it lives in this coroutine's frame until the page arrives; an
  // exception from the fetch passes on to whoever awaits the result.
  OffersFetchResult page = co_await std::move(fetched);
  GridPageRows rows;
  rows.rows = std::move(page.items);
  rows.total = page.count;
  co_return rows;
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

  // followTheme() reads market_, so it is registered only after buildMarketHalf() has run.
  theme_follow::follow(this, [this] { followTheme(); });
  market_->start();
  // The tab is selected before the signal is connected. The bar starts on index 0, so moving to 1
  // with the connection in place would call showTab() twice and build the first grid twice.
  tabs_->setCurrentIndex(kMyTab);
  showTab(kMyTab);
  connect(tabs_, &QTabBar::currentChanged, this, &OffersScreen::showTab);
}

// Describes the market grid to GridPage, which then does the loading and paging through the
// callbacks given here. Must run before any of the accessors that forward to market_.
QWidget* OffersScreen::buildMarketHalf() {
  auto* half = new GreyPanel(this);
  half->setObjectName(QStringLiteral("marketHalf"));
  auto* outer = new QVBoxLayout(half);
  outer->setContentsMargins(0, 0, 0, 0);

  GridPageDescription d;
  d.gridName = QStringLiteral("offersGrid");
  d.columns = buildColumns();
  d.pageSize = OffersRepository::kPageSize;
  // The fetch captures the repository and not the screen, so it needs nothing from the widget
  // while a request is under way.
  OffersRepository* repository = &offersRepository_;
  d.fetch = [repository](std::int64_t offset) { return pageOf(repository->fetchOfferRows(offset)); };
  d.log = lcOffersScreen;
  d.logLevel = QtWarningMsg;
  d.firstFillFailure = QStringLiteral("Error fetching offers: ");
  d.reloadFailure = d.firstFillFailure;
  // A bare `this` is enough here, as the page holding the callback is a descendant of this screen.
  d.chosen = [this](const GridRow& row) { _showCreateOfferDialog(row); };
  d.refreshTip = QStringLiteral("Update");
  d.refreshName = QStringLiteral("marketUpdateButton");
  d.barMargins = QMargins(8, 2, 8, 2);
  d.gridMargins = QMargins(8, 4, 8, 0);
  market_ = new GridPage(std::move(d), half);
  market_->panel()->setObjectName(QStringLiteral("marketPanel"));
  market_->bar()->setObjectName(QStringLiteral("marketBar"));
  outer->addWidget(market_);
  return half;
}

// Builds only the bar and an empty holder, userPage_; showTab() puts the grid into it later. The
// tab titles must be added in the order of kRentedTab, kMyTab and kHistoryTab, because modeOfTab()
// goes by index alone.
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
  // The lower bar takes no header colour: the grey of the lending tab shows under it.
  userUpdate_ = refresh_button::make(QStringLiteral("Update"), QStringLiteral("userUpdateButton"), userBar_, true);
  row->addWidget(userUpdate_);
  column->addWidget(userBar_);
  userPage_ = new QWidget(half);
  auto* page = new QVBoxLayout(userPage_);
  page->setContentsMargins(0, 0, 0, 0);
  column->addWidget(userPage_, 1);
  connect(userUpdate_, &QToolButton::clicked, this, &OffersScreen::runUserUpdate);
  return half;
}

DataGrid* OffersScreen::grid() const { return market_->grid(); }
LoadStatePanel* OffersScreen::marketPanel() const { return market_->panel(); }
PaginationControls* OffersScreen::pagination() const { return market_->pagination(); }
QToolButton* OffersScreen::marketUpdateButton() const { return market_->refreshButton(); }
// Null when the market's open dialog is missing or of another type.
RentCoinsDialog* OffersScreen::rentDialog() const { return qobject_cast<RentCoinsDialog*>(market_->openDialogNow()); }
int OffersScreen::currentPage() const { return market_->currentPage(); }
std::int64_t OffersScreen::total() const { return market_->total(); }
bool OffersScreen::isLoading() const { return market_->isLoading(); }
int OffersScreen::pageCount() const { return market_->pageCount(); }

QCoro::Task<void> OffersScreen::_initializeRows() { return market_->loadPage(market_->currentPage()); }

void OffersScreen::_onPageChanged(int page) {
  market_->goToPage(page);
}

void OffersScreen::_showCreateOfferDialog(const GridRow& row) {
  // The id is copied out now, because the row is only a reference and the answer comes much later.
  const QString id = row.value(offer_fields::kId).textForm();
  // The dialog's callback checks this pointer, so an answer given after the screen is gone does
  // nothing.
  QPointer<OffersScreen> self(this);
  market_->openDialog<RentCoinsDialog>(row.value(offer_fields::kAmount), row.value(offer_fields::kRentTime),
                                       row.value(offer_fields::kTotalEarnings), [self, id] {
                                         if (self) self->lease(id);
                                       },
                                       this);
}

QCoro::Task<void> OffersScreen::lease(QString id) {
  OffersRepository* repository = &offersRepository_;
  // The action captures the repository and its own copy of the id, not the screen, because
  // finish() may still be awaiting it when the screen is destroyed.
  std::function<QCoro::Task<ActionOutcome>(ActionProgress)> action = [repository, id](ActionProgress progress) { return repository->leaseOffer(id, std::move(progress)); };
  // The dialog that asked is still open at this point; finish() keeps it busy and closes it.
  QDialog* dialog = market_->openDialogNow();
  co_await offer_action::finish(this, dialog, action, QStringLiteral("Offer leased successfully!"),
                                QStringLiteral("Failed to lease offer: "));
}

void OffersScreen::showTab(int index) {
  currentMode_ = modeOfTab(index);
  // Only the shown tab's grid exists; a tab shown again starts anew on its first page.
  if (userOffers_) {
    // deleteLater() waits for the event loop, so the old grid is hidden at once to keep it from
    // sharing the layout with the new one.
    userOffers_->hide();
    userOffers_->deleteLater();
  }
  QPointer<OffersScreen> self(this);
  // The mode is copied, so a registration lands in the slot of the grid that made it, even if
  // currentMode_ has changed since.
  const OfferMode mode = currentMode_;
  auto registerUpdate = [self, mode](std::function<void()> update) {
    if (!self) return;
    if (mode == OfferMode::Rented) self->_userRentOffersUpdate = std::move(update);
    else if (mode == OfferMode::My) self->_userMyOffersUpdate = std::move(update);
    else self->_userHistoryOffersUpdate = std::move(update);
  };
  // The constructor calls registerUpdate itself, so the slot is filled by the time this returns.
  // Slots of earlier tabs keep their old function, which checks its own grid pointer and does
  // nothing once that grid is deleted.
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
  // The market's bar takes the header-bar colour: black in the dark look; none in the light one,
  // where the grey under it shows. The lower tabs' bar takes none in either.
  const bool dark = theme_follow::isDark(this);
  QPalette black;
  black.setColor(QPalette::Window, Qt::black);
  QWidget* bar = market_->bar();
  bar->setAutoFillBackground(dark);
  // A default palette drops the black set earlier, so the bar takes its colours from its
  // surroundings again after a switch to light.
  bar->setPalette(dark ? black : QPalette());
}
