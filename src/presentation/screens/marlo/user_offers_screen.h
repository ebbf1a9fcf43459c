#pragma once
// One lower tab of the lending tab: a page of the signed-in user's own offers (5 fetched at a
// time), kept by the tab's mode — on the market, rented by someone, or finished. Choosing a
// current offer asks whether to stop it; the page then reloads.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_row.h"
#include "domain/entities/offer.h"
#include "presentation/screens/marlo/cancel_offer_dialog.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class DataGrid;
class HttpUserOffersRepository;
class LoadStatePanel;
class OffersRepository;
class PaginationControls;

class UserOffersScreen : public QWidget {
  Q_OBJECT
 public:
  using RegisterUpdate = std::function<void(std::function<void()>)>;

  // `registerUpdate` is handed this grid's refresh once the grid exists.
  UserOffersScreen(OfferMode mode, RegisterUpdate registerUpdate, QWidget* parent = nullptr);
  ~UserOffersScreen() override;

  OfferMode mode() const { return mode_; }
  DataGrid* grid() const { return grid_; }
  LoadStatePanel* panel() const { return panel_; }
  PaginationControls* pagination() const { return pagination_; }
  CancelOfferDialog* cancelDialog() const { return dialog_; }
  int currentPage() const { return currentPage_; }
  std::int64_t total() const { return total_; }
  bool isLoading() const;

  static std::vector<GridColumn> buildColumns();
  // The rows of a fetched page this mode keeps.
  static std::vector<GridRow> rowsOfMode(OfferMode mode, std::vector<GridRow> rows);
  int pageCount() const;

  QCoro::Task<void> _initializeRows();
  QCoro::Task<void> _fetchAndInitializeRows();
  void _onPageChanged(int page);

 private:
  std::int64_t offset() const;
  void showPage(std::vector<GridRow> rows, std::int64_t total);
  void _showCancelOfferDialog(std::optional<GridRow> row);
  QCoro::Task<void> cancel(QString id);
  void followTheme();

  OfferMode mode_;
  std::unique_ptr<HttpUserOffersRepository> userOffersRepository_;
  OffersRepository& offersRepository_;
  int currentPage_ = 1;
  std::int64_t total_ = 0;
  LoadStatePanel* panel_ = nullptr;
  DataGrid* grid_ = nullptr;
  PaginationControls* pagination_ = nullptr;
  QPointer<CancelOfferDialog> dialog_;
};
