#pragma once
// The GPU tab's plots: the price/revenue scatter of the servers the grid shows after its
// filters, and the renter's spend per day over the last 30 days, from the orders and the coin
// prices, with a line under it when the orders could not be fetched or some were left out.

#include "domain/entities/order.h"

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class DataGrid;
class HttpOrdersRepository;
class QLabel;
class RentRepository;
class RigPlot;
class SpendPlot;

class PlotsPanel : public QWidget {
  Q_OBJECT
 public:
  // `servers` is the servers grid whose shown rows the scatter follows.
  explicit PlotsPanel(DataGrid* servers, QWidget* parent = nullptr);
  ~PlotsPanel() override;

  // Fetches the orders and coin prices anew; finishes once the spend chart shows them or the
  // failure. A reload started meanwhile wins over this one. Between two of these the chart
  // follows every reload of the orders grid, with no request of its own.
  QCoro::Task<void> reloadOrders();

  RigPlot* rigPlot() const { return rigs_; }
  SpendPlot* spendPlot() const { return spend_; }
  bool ordersLoaded() const { return ordersLoaded_; }
  // The line under the spend chart: why the orders are missing, or which were left out.
  QString spendNote() const;

 private:
  QCoro::Task<void> showOrders(std::vector<Order> orders, QString failure);
  void showNote();
  void followTheme();

  RentRepository& rent_;
  std::shared_ptr<HttpOrdersRepository> orders_;
  RigPlot* rigs_ = nullptr;
  SpendPlot* spend_ = nullptr;
  QLabel* note_ = nullptr;
  int ordersWatch_ = 0;
  QString ordersFailure_;
  bool ordersLoaded_ = false;
  int ordersGeneration_ = 0;
};
