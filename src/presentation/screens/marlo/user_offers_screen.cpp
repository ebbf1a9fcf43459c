/*
 * Shows one mode's share of the user's offers as a GridPage and lets a current one be stopped.
 * describe() hands the base class its callbacks; each fetched page passes through rowsOfMode()
 * before it reaches the grid. A chosen row opens a CancelOfferDialog, whose "Ok" leads to cancel()
 * and offer_action::finish(), and the closing of that dialog loads the page again.
 */
#include "presentation/screens/marlo/user_offers_screen.h"
#include "domain/fields/offer_fields.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/repositories/user_offers_repository.h"
#include "presentation/screens/marlo/cancel_offer_dialog.h"
#include "presentation/screens/marlo/offer_action.h"
#include "domain/columns/offer_columns.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUserOffers, "brimvale.offers.user")

namespace {

const QString kNoRenter = QStringLiteral("N/A");

// A missing field and the text "N/A" both mean that nobody rents the offer.
bool hasRenter(const GridRow& row) {
  const GridValue* renter = row.find(offer_fields::kRentUserId);
  return renter && !(renter->isText() && renter->text() == kNoRenter);
}

// A fetched page with the rows the mode keeps; the total stays the service's.
QCoro::Task<GridPageRows> pageOf(OfferMode mode, QCoro::Task<UserOffersFetchResult> fetched) {
  UserOffersFetchResult page = co_await std::move(fetched);
  GridPageRows rows;
  rows.rows = UserOffersScreen::rowsOfMode(mode, std::move(page.items));
  rows.total = page.count;
  co_return rows;
}

}  // namespace

std::vector<GridColumn> UserOffersScreen::buildColumns() { return offer_columns::userOffers(); }

// Filters by status and renter together: "on_marketplace" with renter "N/A" is kept for My,
// "rented" with a real renter for Rented, and a row whose two fields disagree for neither. History
// keeps the whole page. Filtering follows paging, so a fetch of 5 rows with 2 matches shows 2.
std::vector<GridRow> UserOffersScreen::rowsOfMode(OfferMode mode, std::vector<GridRow> rows) {
  if (mode == OfferMode::History) return rows;
  std::vector<GridRow> kept;
  for (auto& row : rows) {
    const QString status = row.value(offer_fields::kStatus).text();
    const bool keep = mode == OfferMode::My
                          ? status == QStringLiteral("on_marketplace") && !hasRenter(row)
                          : (status == QStringLiteral("rented") || status == QStringLiteral("cancelled_by_renter")) &&
                                hasRenter(row);
    if (keep) kept.push_back(std::move(row));
  }
  return kept;
}

// Runs while the base class is being initialised, before any member of `self` exists. It may
// therefore only store the pointer in the callbacks, not read through it, and takes the mode as an
// argument because mode_ is not set yet.
GridPageDescription UserOffersScreen::describe(UserOffersScreen* self, OfferMode mode) {
  GridPageDescription d;
  d.gridName = QStringLiteral("userOffersGrid");
  d.columns = buildColumns();
  d.pageSize = HttpUserOffersRepository::kPageSize;
  d.hidePagesWhenEmpty = true;
  d.fetch = [self, mode](std::int64_t offset) { return pageOf(mode, self->userOffersRepository_->fetchUserOfferRows(mode, offset)); };
  d.log = lcUserOffers;
  d.logLevel = QtWarningMsg;
  d.firstFillFailure = QStringLiteral("Error fetching user offers: ");
  d.reloadFailure = QStringLiteral("Error fetching rent servers: ");
  d.chosen = [self](const GridRow& row) { self->_showCancelOfferDialog(row); };
  d.gridMargins = QMargins(8, 8, 8, 0);
  return d;
}

UserOffersScreen::UserOffersScreen(OfferMode mode, RegisterUpdate registerUpdate, QWidget* parent)
    : GridPage(describe(this, mode), parent),
      mode_(mode),
      userOffersRepository_(ServiceRegistry::instance().getShared<HttpUserOffersRepository>()),
      offersRepository_(ServiceRegistry::instance().get<OffersRepository>()) {
  setObjectName(QStringLiteral("userOffersScreen"));
  // Started here and not earlier, since the fetch callback reads userOffersRepository_, which is
  // set only after the base class.
  start();
  QPointer<UserOffersScreen> self(this);
  if (registerUpdate) registerUpdate([self] {
      // The owner may keep this function longer than the grid lives, so it checks the pointer
      // first.
      if (self) self->_fetchAndInitializeRows();
    });
}

void UserOffersScreen::_onPageChanged(int page) {
  goToPage(page);
}

void UserOffersScreen::_showCancelOfferDialog(const GridRow& row) {
  // Finished offers have nothing to stop, so choosing one opens no question.
  if (mode_ == OfferMode::History) return;
  const QString id = row.value(offer_fields::kId).textForm();
  QPointer<UserOffersScreen> self(this);
  auto* dialog = openDialog<CancelOfferDialog>([self, id] {
    if (self) self->cancel(id);
  }, this);
  // However it closes, the page is read again.
  if (dialog) connect(dialog, &QDialog::finished, this, [this] { _initializeRows(); });
}

QCoro::Task<void> UserOffersScreen::cancel(QString id) {
  OffersRepository* repository = &offersRepository_;
  std::function<QCoro::Task<ActionOutcome>(ActionProgress)> action = [repository, id](ActionProgress progress) { return repository->cancelOffer(id, std::move(progress)); };
  // Taken before the wait, while the question is still the open dialog.
  QPointer<CancelOfferDialog> dialog(cancelDialog());
  co_await offer_action::finish(this, dialog, action, QStringLiteral("Offer cancel successfully!"),
                                QStringLiteral("Failed to cancel offer: "));
}
