#pragma once
// The "MARLO" tab: the coin-lending market above (100 open offers a page; choosing one asks
// before leasing it), the signed-in user's own offers below in three tabs ("Rent offers",
// "My offers", "History"), each its own grid of 5 a page.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_row.h"
#include "domain/entities/offer.h"
#include "presentation/screens/marlo/rent_coins_dialog.h"
#include "presentation/screens/marlo/user_offers_screen.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class DataGrid;
class GridPage;
class LoadStatePanel;
class OffersRepository;
class PaginationControls;
class QTabBar;
class QToolButton;

class OffersScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OffersScreen(QWidget* parent = nullptr);

  // --- The market half
  GridPage* market() const { return market_; }
  DataGrid* grid() const;
  LoadStatePanel* marketPanel() const;
  PaginationControls* pagination() const;
  QToolButton* marketUpdateButton() const;
  RentCoinsDialog* rentDialog() const;
  int currentPage() const;
  std::int64_t total() const;
  bool isLoading() const;
  int pageCount() const;
  static std::vector<GridColumn> buildColumns();

  // --- The user's half
  QTabBar* tabBar() const { return tabs_; }
  QToolButton* userUpdateButton() const { return userUpdate_; }
  UserOffersScreen* userOffers() const { return userOffers_; }
  OfferMode currentMode() const { return currentMode_; }

  QCoro::Task<void> _initializeRows();
  void _onPageChanged(int page);

 private:
  QWidget* buildMarketHalf();
  QWidget* buildUserHalf();
  void _showCreateOfferDialog(const GridRow& row);
  QCoro::Task<void> lease(QString id);
  void showTab(int index);
  void runUserUpdate();
  void followTheme();

  OffersRepository& offersRepository_;
  std::function<void()> _userRentOffersUpdate = [] {};
  std::function<void()> _userMyOffersUpdate = [] {};
  std::function<void()> _userHistoryOffersUpdate = [] {};
  OfferMode currentMode_ = OfferMode::My;

  GridPage* market_ = nullptr;
  QWidget* userBar_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QToolButton* userUpdate_ = nullptr;
  QWidget* userPage_ = nullptr;
  QPointer<UserOffersScreen> userOffers_;
};
