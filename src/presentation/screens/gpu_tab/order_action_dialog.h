#pragma once
// "Order actions" on one of the renter's orders: cancel it, reboot it (reset its container), or
// change its price and GPU overclocking. Cancel and reboot are sent from here, through the orders
// repository; while they wait the dialog cannot be closed. The new price and overclocking are
// handed back as the dialog's result for the orders screen to send.

#include "domain/entities/grid_row.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class BusyDialogGuard;
class OcParameterField;
class OcParameters;
class QLabel;
class QLineEdit;
class QPushButton;

struct OrderEditResult {
  double price = 0;
  std::map<QString, std::int64_t> oc;  // "pl" always; "core_lock", … when filled
};

class OrderActionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OrderActionDialog(GridRow row, QWidget* parent = nullptr);
  ~OrderActionDialog() override;

  // Set by "Edit order"; nothing after a cancel, a reboot or a dismissal.
  const std::optional<OrderEditResult>& result() const { return result_; }

  QCoro::Task<void> _cancelOrder();
  QCoro::Task<void> _rebootOrder();
  void _submitForm();

  bool busy() const { return busy_; }
  QString message() const;
  QLineEdit* priceField() const { return price_; }
  QLabel* priceMessage() const { return priceMessage_; }
  const std::vector<OcParameterField*>& ocFields() const;
  QPushButton* editButton() const { return edit_; }
  QPushButton* rebootButton() const { return reboot_; }
  QPushButton* cancelOrderButton() const { return cancel_; }

  // "Enter price", "Incorrect price", or empty for an accepted price.
  static QString priceMessageFor(const QString& text);

 private:
  // One of the two actions; `refused` is the message for a reply whose status is not "ok".
  QCoro::Task<void> act(bool cancel, QString refused);
  void setBusy(bool busy);
  void setMessage(const QString& text);

  GridRow row_;
  BusyDialogGuard* guard_ = nullptr;
  std::optional<OrderEditResult> result_;
  double priceValue_ = 0;
  bool busy_ = false;

  QLabel* message_ = nullptr;
  QLineEdit* price_ = nullptr;
  QLabel* priceMessage_ = nullptr;
  OcParameters* oc_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* reboot_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
