#pragma once
// Renting one server of the servers grid: the container image and its fields, forwarded ports,
// currency, on-demand or spot (with a spot price no lower than the server's minimum), and named
// templates of the whole setup. "Create an order" sends the order through the orders repository;
// while it waits the dialog cannot be closed. On success the dialog closes with a notice;
// otherwise the marketplace's answer, the failure, or what reading the orders found after a lost
// answer shows under the button, and the values stay.
//
// The dialog puts three parts together: the form (AddOrderForm), its templates
// (AddOrderTemplates) and the sending with the price (AddOrderSending).

#include "domain/entities/grid_row.h"
#include "domain/entities/port_entry.h"
#include "presentation/components/form.h"
#include "presentation/screens/gpu_tab/add_order_form.h"

#include <QDialog>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class AddOrderSending;
class AddOrderTemplates;
class FormChoiceField;
class FormTextField;
class ImageFieldsSection;
class PortForwarding;
class QCheckBox;
class QLineEdit;
class QPushButton;

class AddOrderDialog : public QDialog {
  Q_OBJECT
 public:
  using Image = AddOrderForm::Image;
  // The five images, in the order the list shows them.
  static const std::vector<Image>& images() { return AddOrderForm::images(); }

  explicit AddOrderDialog(GridRow row, QWidget* parent = nullptr);
  ~AddOrderDialog() override;

  // The minimum spot price of a currency for this server.
  double _getMinPrice(const QString& currency) const { return form_->minPrice(currency); }
  QCoro::Task<void> _submit();

  Form& form() { return form_->form(); }
  FormChoiceField* templateField() const { return form_->templateField(); }
  FormChoiceField* imageField() const { return form_->imageField(); }
  FormChoiceField* currencyField() const { return form_->currencyField(); }
  FormChoiceField* typeField() const { return form_->typeField(); }
  FormTextField* spotPriceField() const { return form_->spotPriceField(); }
  ImageFieldsSection* section() const { return form_->section(); }
  PortForwarding* portEditor() const { return form_->portEditor(); }
  const PortList& ports() const { return form_->ports(); }
  QCheckBox* saveAsTemplateBox() const { return form_->saveAsTemplateBox(); }
  QLineEdit* templateNameField() const { return form_->templateNameField(); }
  QPushButton* deleteTemplateButton() const { return form_->deleteTemplateButton(); }
  QPushButton* insertTemplateButton() const { return form_->insertTemplateButton(); }
  QPushButton* createButton() const { return form_->createButton(); }
  QString errorText() const { return form_->errorText(); }
  // What shows under the button: an error, or news of the order (a check after a lost answer).
  QString statusText() const { return form_->statusText(); }
  // True once the order is known to be placed though its answer was lost: it is not sent again.
  bool placed() const;
  // What the order costs, as shown above "Create an order".
  QString priceText() const { return form_->priceText(); }
  // True once the price read as the dialog opened has come (or failed).
  bool priceRead() const;
  std::optional<QString> currentTemplateName() const;
  std::optional<QString> currentOrderType() const { return form_->orderType(); }
  bool busy() const;

 private:
  AddOrderForm* form_;
  AddOrderTemplates* templates_;
  AddOrderSending* sending_;
};
