#pragma once
// Renting one server of the servers grid: the container image and its fields, forwarded ports,
// currency, on-demand or spot (with a spot price no lower than the server's minimum), and named
// templates of the whole setup. "Create an order" sends the order through the orders repository;
// while it waits the dialog cannot be closed. On success the dialog closes with a notice;
// otherwise the marketplace's answer, the failure, or what reading the orders found after a lost
// answer shows under the button, and the values stay.

#include "domain/entities/grid_row.h"
#include "domain/entities/market_values.h"
#include "domain/entities/port_entry.h"
#include "presentation/components/form.h"

#include <QDialog>
#include <QString>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class BusyDialogGuard;
class FormChoiceField;
class FormTextField;
class ImageFieldsSection;
class OrderTemplates;
class PortForwarding;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class AddOrderDialog : public QDialog {
  Q_OBJECT
 public:
  struct Image {
    QString label;
    QString value;
  };
  // The five images, in the order the list shows them.
  static const std::vector<Image>& images();

  explicit AddOrderDialog(GridRow row, QWidget* parent = nullptr);
  ~AddOrderDialog() override;

  // The minimum spot price of a currency for this server.
  double _getMinPrice(const QString& currency) const;
  QCoro::Task<void> _submit();

  Form& form() { return form_; }
  FormChoiceField* templateField() const { return template_; }
  FormChoiceField* imageField() const { return image_; }
  FormChoiceField* currencyField() const { return currency_; }
  FormChoiceField* typeField() const { return type_; }
  FormTextField* spotPriceField() const { return spotPrice_; }
  ImageFieldsSection* section() const { return section_; }
  PortForwarding* portEditor() const { return portEditor_; }
  const PortList& ports() const { return ports_; }
  QCheckBox* saveAsTemplateBox() const { return saveAsTemplate_; }
  QLineEdit* templateNameField() const { return templateName_; }
  QPushButton* deleteTemplateButton() const { return deleteTemplate_; }
  QPushButton* insertTemplateButton() const { return insertTemplate_; }
  QPushButton* createButton() const { return create_; }
  QString errorText() const { return error_; }
  // What shows under the button: an error, or news of the order (a check after a lost answer).
  QString statusText() const { return status_; }
  // True once the order is known to be placed though its answer was lost: it is not sent again.
  bool placed() const { return placed_; }
  // What the order costs, as shown above "Create an order".
  QString priceText() const;
  // True once the price read as the dialog opened has come (or failed).
  bool priceRead() const { return priceRead_; }
  std::optional<QString> currentTemplateName() const { return templateName; }
  std::optional<QString> currentOrderType() const { return orderType_; }
  bool busy() const { return busy_; }

 private:
  void _loadTemplates();
  void _initializeHintText();
  void _onCurrencyChanged(std::optional<QString> currency);
  void _onTypeChanged(std::optional<QString> type);
  void _onImageChanged(std::optional<QString> image);
  void _initializeFromTemplate(std::optional<QString> name);
  void _applyTemplate(const QString& name);
  QCoro::Task<void> _deleteTemplate(QString name);
  QCoro::Task<void> _saveTemplate(QString name, boost::json::object values);

  // The form's values in the order a template keeps them.
  boost::json::object formValues() const;
  void setError(const QString& text);
  // Reads the server's price, the coin prices and the balances afresh.
  QCoro::Task<void> _readPrice();
  // Shows what the order costs with the values read last.
  void updatePrice();
  // The price of the chosen currency and type a day, with the values read last.
  std::optional<double> chosenPrice() const;
  void setStatus(const QString& text);
  void setBusy(bool busy);
  void setPorts(PortList ports);
  void showSpotPrice(bool shown);
  void updateTemplateButtons();
  void updateTabOrder();

  GridRow row_;
  BusyDialogGuard* guard_ = nullptr;
  std::unique_ptr<OrderTemplates> templates_;
  std::vector<boost::json::object> records_;
  Form form_;
  PortList ports_;
  std::optional<QString> templateName;
  std::optional<QString> orderType_;
  QString error_;
  QString status_;
  Prices prices_;
  std::optional<Balances> balances_;
  bool priceRead_ = false;
  bool busy_ = false;
  bool placed_ = false;

  QScrollArea* scroll_;
  QVBoxLayout* content_;
  FormChoiceField* template_;
  QWidget* templateButtons_;
  QPushButton* deleteTemplate_;
  QPushButton* insertTemplate_;
  FormChoiceField* image_;
  PortForwarding* portEditor_;
  QWidget* variablesHeading_;
  QVBoxLayout* sectionHolder_;
  ImageFieldsSection* section_ = nullptr;
  FormChoiceField* currency_;
  FormChoiceField* type_;
  FormTextField* spotPrice_;
  QCheckBox* saveAsTemplate_;
  QLineEdit* templateName_;
  QPushButton* create_;
  QLabel* priceHeading_;
  QLabel* price_;
  QLabel* errorLabel_;
};
