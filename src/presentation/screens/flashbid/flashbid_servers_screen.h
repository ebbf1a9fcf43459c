#pragma once
// Every server open for bidding in the spot auction, one row each, with the renter's own bids
// coloured (green while active, yellow when not) before the watch-list and black-list colours.
// Rows are picked for a batch order with clicks (Shift for a range); a right click offers the
// list entries, the server's bids and its GPU overclocking ranges.

#include "domain/entities/grid_column.h"
#include "domain/entities/worker_credentials.h"
#include "presentation/screens/flashbid/order_dialog.h"
#include "presentation/grid_page/grid_page.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class FlashbidDetailDialog;
class FlashbidRepository;
class QPushButton;
class QToolButton;
class RigListActions;

class FlashbidServersScreen : public GridPage {
  Q_OBJECT
 public:
  using Operation = std::function<void()>;
  using Handover = std::function<void(Operation)>;

  static inline const QString kViewKey = QStringLiteral("flashbid_filters");

  static inline const QColor kOwnActiveColour{0, 255, 9, 178};
  static inline const QColor kOwnInactiveColour{255, 234, 0, 178};

  // `setRefresh` receives the reload.
  explicit FlashbidServersScreen(Handover setRefresh, QWidget* parent = nullptr);

  static std::vector<GridColumn> _initializeColumns();

  // The reload; finishes once the rows are replaced or the failure is logged.
  QCoro::Task<void> _fetchAndInitializeRows() { return reload(); }
  void _saveFiltersAndSort() { saveView(); }

  QColor rowColour(const GridRow& row) const;
  // The rows picked for a batch order, in the order they were picked.
  std::vector<GridRow> selectedRows() const;

  const std::optional<QString>& userId() const { return userId_; }
  RigListActions& lists() const { return *lists_; }
  // The open right-click menu or detail dialog, for tests and screen readers.
  QMenu* contextMenu() const;
  FlashbidDetailDialog* detailDialog() const;
  QPushButton* saveButton() const { return save_; }
  QPushButton* workersButton() const { return workers_; }
  QPushButton* orderButton() const { return order_; }
  QToolButton* updateButton() const { return refreshButton(); }

  void _handleAction(const GridSecondaryClick& click);
  // "Create order": one bid on every picked server, each with its own free worker, at the price
  // and overclocking the order dialog asks for.
  void _showOrderDialog();
  OrderDialog* orderDialog() const;

  struct PickedServer {
    QString rigId;
    int gpus = 0;
  };
  // Sends the batch (batch_sending: it goes on when the page is left) and tells the outcome.
  // Finishes once the notices are out.
  QCoro::Task<void> _sendBatch(std::vector<PickedServer> picked, QList<WorkerCredentials> workers, BatchOrderInput input);

 private:
  static GridPageDescription describe(FlashbidServersScreen* self);
  void _showBidsModal(const QString& rigId, const std::optional<QString>& bids);
  void _showPLModal(const QString& rigId, const std::optional<QString>& oc);

  FlashbidRepository& repository_;
  std::optional<QString> userId_;
  RigListActions* lists_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* workers_ = nullptr;
  QPushButton* order_ = nullptr;
  QPointer<FlashbidDetailDialog> detail_;
};
