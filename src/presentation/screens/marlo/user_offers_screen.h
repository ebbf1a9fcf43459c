#pragma once
// One lower tab of the lending tab: a page of the signed-in user's own offers (5 fetched at a
// time), kept by the tab's mode — on the market, rented by someone, or finished. Choosing a
// current offer asks whether to stop it; the page then reloads.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_row.h"
#include "domain/entities/offer.h"
#include "presentation/grid_page/grid_page.h"
#include "presentation/screens/marlo/cancel_offer_dialog.h"

#include <functional>
#include <memory>
#include <vector>

class HttpUserOffersRepository;
class OffersRepository;

class UserOffersScreen : public GridPage {
  Q_OBJECT
 public:
  using RegisterUpdate = std::function<void(std::function<void()>)>;

  // `registerUpdate` is handed this grid's refresh once the grid exists.
  UserOffersScreen(OfferMode mode, RegisterUpdate registerUpdate, QWidget* parent = nullptr);

  OfferMode mode() const { return mode_; }
  CancelOfferDialog* cancelDialog() const { return qobject_cast<CancelOfferDialog*>(openDialogNow()); }

  static std::vector<GridColumn> buildColumns();
  // The rows of a fetched page this mode keeps.
  static std::vector<GridRow> rowsOfMode(OfferMode mode, std::vector<GridRow> rows);

  // The page shown now, with the progress panel; the refresh, with the grid's indicator.
  QCoro::Task<void> _initializeRows() { return loadPage(currentPage()); }
  QCoro::Task<void> _fetchAndInitializeRows() { return reload(); }
  void _onPageChanged(int page);

 private:
  static GridPageDescription describe(UserOffersScreen* self, OfferMode mode);
  void _showCancelOfferDialog(const GridRow& row);
  QCoro::Task<void> cancel(QString id);

  OfferMode mode_;
  std::shared_ptr<HttpUserOffersRepository> userOffersRepository_;
  OffersRepository& offersRepository_;
};
