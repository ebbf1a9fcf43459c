#pragma once
// The signed-in renter's orders in a read-only grid under the servers on the GPU tab, coloured
// by state: offline yellow, paused red, deploying orange, deployed green. Choosing an order opens
// its actions (cancel, reboot, new price and overclocking); the grid reloads after each.

#include "domain/entities/grid_column.h"
#include "presentation/grid_page/grid_page.h"
#include "presentation/screens/gpu_tab/order_action_dialog.h"

#include <QColor>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HttpOrdersRepository;

class OrdersScreen : public GridPage {
  Q_OBJECT
 public:
  using Operation = std::function<void()>;
  using Handover = std::function<void(Operation)>;

  static inline const QString kViewKey = QStringLiteral("orders_filters");

  // `setUpdate` receives the reload, `setSave` the save-view operation.
  OrdersScreen(Handover setUpdate, Handover setSave, QWidget* parent = nullptr);

  static std::vector<GridColumn> _initializeColumns();
  static QColor rowColour(const GridRow& row);

  // The reload; finishes once the rows are replaced or the failure is logged.
  QCoro::Task<void> _fetchAndInitializeRows() { return reload(); }
  void _saveFiltersAndSort() { saveView(); }
  // Opens the order's actions; once they close, _afterAction sends an edit if one was asked for
  // and reloads.
  void _handleAction(const GridRow& row);
  QCoro::Task<void> _afterAction(GridRow row, std::optional<OrderEditResult> result);

  OrderActionDialog* actionDialog() const { return qobject_cast<OrderActionDialog*>(openDialogNow()); }

  static inline const QColor kOffline{255, 234, 0, 178};
  static inline const QColor kPaused{255, 0, 0, 178};
  static inline const QColor kDeploying{255, 140, 0, 178};
  static inline const QColor kDeployed{0, 255, 9, 178};

 private:
  static GridPageDescription describe(OrdersScreen* self);

  std::shared_ptr<HttpOrdersRepository> repository_;
};
