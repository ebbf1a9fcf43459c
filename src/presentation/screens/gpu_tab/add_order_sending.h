#pragma once
// The rent dialog's sending: what the order costs (read as the dialog opens and again right
// before the order goes, so a price that moved since it was shown is shown anew and asked about
// instead of sent), the order itself, and its outcome under the button. While the order is on
// its way the dialog cannot be closed.

#include "domain/entities/market_values.h"

#include <QObject>
#include <boost/json/object.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

class AddOrderForm;
class AddOrderTemplates;
class BusyDialogGuard;
class QDialog;

class AddOrderSending : public QObject {
  Q_OBJECT
 public:
  AddOrderSending(AddOrderForm& form, AddOrderTemplates& templates, QDialog* dialog);

  // Reads the server's price, the coin prices and the balances afresh.
  QCoro::Task<void> readPrice();
  // Shows what the order costs with the values read last.
  void updatePrice();
  QCoro::Task<void> submit();

  bool busy() const { return busy_; }
  bool placed() const { return placed_; }
  bool priceRead() const { return priceRead_; }

 private:
  // The price of the chosen currency and type a day, with the values read last.
  std::optional<double> chosenPrice() const;
  // Reads the price again; false (with the reason shown) when the order must not go.
  QCoro::Task<bool> priceStillHolds();
  QCoro::Task<void> send(boost::json::object values);
  void setBusy(bool busy);

  AddOrderForm& form_;
  AddOrderTemplates& templates_;
  QDialog* dialog_;
  BusyDialogGuard* guard_;
  Prices prices_;
  std::optional<Balances> balances_;
  bool priceRead_ = false;
  bool busy_ = false;
  bool placed_ = false;
};
