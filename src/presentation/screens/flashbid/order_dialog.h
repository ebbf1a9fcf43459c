#pragma once
// "Order creation": one price per GPU and one set of overclocking values for a bid on every
// server picked in the spot-auction grid. Shows how many servers and GPUs the bid covers and the
// total price as the price is typed; "Create" hands the price and the values back.

#include <QDialog>
#include <cstdint>
#include <map>
#include <optional>

class OcParameters;
class QLabel;
class QLineEdit;
class QPushButton;

struct BatchOrderInput {
  double price = 0;  // per GPU
  std::map<QString, std::int64_t> oc;
};

class OrderDialog : public QDialog {
  Q_OBJECT
 public:
  OrderDialog(int serversCount, int gpuCount, QWidget* parent = nullptr);

  // Set by "Create" once every field is accepted; nothing after "Cancel" or a dismissal.
  const std::optional<BatchOrderInput>& result() const { return result_; }
  void _submitForm();

  QLineEdit* priceField() const { return price_; }
  QLabel* priceMessage() const { return priceMessage_; }
  QLabel* totalLabel() const { return total_; }
  OcParameters* ocParameters() const { return oc_; }
  QPushButton* createButton() const { return create_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void priceChanged(const QString& text);

  int gpuCount_;
  double price_value_ = 0;
  std::optional<BatchOrderInput> result_;
  QLineEdit* price_ = nullptr;
  QLabel* priceMessage_ = nullptr;
  QLabel* total_ = nullptr;
  OcParameters* oc_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
