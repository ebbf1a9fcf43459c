#pragma once
// The rent dialog's scrolling form: the server's title, the template list and its buttons, the
// image with its ports and own fields, currency, order type and spot price, "Save as Template"
// with its name, what the order costs, "Create an order" and the line under it. It builds the
// fields, follows the choices that change other fields (an image starts the form over) and reads
// the values back; templates and sending work on it from outside.

#include "domain/entities/grid_row.h"
#include "domain/entities/port_entry.h"
#include "presentation/components/form.h"

#include <QScrollArea>
#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <optional>
#include <vector>

class FormChoiceField;
class FormTextField;
class ImageFieldsSection;
class PortForwarding;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class AddOrderForm : public QScrollArea {
  Q_OBJECT
 public:
  struct Image {
    QString label;
    QString value;
  };
  // The five images, in the order the list shows them.
  static const std::vector<Image>& images();

  explicit AddOrderForm(GridRow row, QWidget* parent = nullptr);
  ~AddOrderForm() override;

  // The server, as read last; a fresh reading replaces it.
  const GridRow& row() const { return row_; }
  void setRow(GridRow row) { row_ = std::move(row); }
  QString rigId() const;
  // The minimum spot price of a currency for this server.
  double minPrice(const QString& currency) const;

  Form& form() { return form_; }
  // Checks every field and port, each showing its message; false when one is not accepted.
  bool validate();
  // The form's values in the order a template keeps them.
  boost::json::object values() const;
  const PortList& ports() const { return ports_; }
  void setPorts(PortList ports);
  std::optional<QString> orderType() const { return orderType_; }
  // Runs what choosing the shown currency runs (the error goes, the hint follows).
  void followCurrency();
  // Called whenever an input of the price changes (currency, type, spot price).
  void setOnPriceInputsChanged(std::function<void()> changed) { priceInputsChanged_ = std::move(changed); }

  // The line under the button: an error (red) or news of the order.
  void showError(const QString& text);
  void showStatus(const QString& text);
  QString errorText() const { return error_; }
  QString statusText() const { return status_; }
  // Brings the first field message shown into view.
  void revealFirstMessage();
  void setPriceText(const QString& text);
  QString priceText() const;

  FormChoiceField* templateField() const { return template_; }
  QWidget* templateButtons() const { return templateButtons_; }
  QPushButton* deleteTemplateButton() const { return deleteTemplate_; }
  QPushButton* insertTemplateButton() const { return insertTemplate_; }
  FormChoiceField* imageField() const { return image_; }
  FormChoiceField* currencyField() const { return currency_; }
  FormChoiceField* typeField() const { return type_; }
  FormTextField* spotPriceField() const { return spotPrice_; }
  ImageFieldsSection* section() const { return section_; }
  PortForwarding* portEditor() const { return portEditor_; }
  QCheckBox* saveAsTemplateBox() const { return saveAsTemplate_; }
  QLineEdit* templateNameField() const { return templateName_; }
  QLabel* templateNameMessage() const { return templateNameMessage_; }
  QPushButton* createButton() const { return create_; }

 private:
  void buildTemplateRow(QWidget* page);
  void buildImageRows(QWidget* page);
  void buildOrderType(QWidget* page);
  void buildSaveAsTemplate(QWidget* page);
  void buildFooter(QWidget* page);
  void onImageChanged(std::optional<QString> image);
  void onCurrencyChanged(std::optional<QString> currency);
  void onTypeChanged(std::optional<QString> type);
  void showSpotPrice(bool shown);
  void showLine(const QString& text, const QString& style);
  void settleLayout();
  void priceInputsChanged();
  void updateTabOrder();

  GridRow row_;
  Form form_;
  PortList ports_;
  std::optional<QString> orderType_;
  QString error_;
  QString status_;
  std::function<void()> priceInputsChanged_;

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
  QLabel* templateNameMessage_;
  QPushButton* create_;
  QLabel* priceHeading_;
  QLabel* price_;
  QLabel* errorLabel_;
};
