/*
 * Builds the page of the rent dialog from top to bottom and keeps its rows in step with the
 * choices made in them. The lists report to the on...Changed handlers: an image swaps the ports
 * and the section of its own fields, a type shows or hides the spot price, and a currency moves
 * the minimum. Changes of price inputs go out through one callback, so the form itself knows
 * nothing of quotes or sending. The values live in form_, while ports_, orderType_ and the
 * template's name are kept beside it and have to be read separately.
 */
#include "presentation/screens/gpu_tab/add_order_form.h"
#include "domain/fields/server_fields.h"

#include "foundation/text_forms.h"
#include "infrastructure/repositories/create_order_request.h"
#include "presentation/components/form_choice_field.h"
#include "presentation/components/form_fields.h"
#include "presentation/components/form_text_field.h"
#include "presentation/components/oc_parameter_field.h"
#include "presentation/components/port_forwarding.h"
#include "presentation/components/token_field.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace json = boost::json;

namespace {

// A new form starts with these two rows. Choosing "Docker Image" replaces them with one empty tcp
// row, and "Hive OS" with none.
const PortList kDefaultPorts = {{QStringLiteral("22"), QStringLiteral("tcp")}, {QStringLiteral("8888"), QStringLiteral("http")}};

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("sectionHeading"));
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

// The values are compared literally in onImageChanged(): a tag changed here has to be changed
// there too, or the image gets no fields of its own.
const std::vector<AddOrderForm::Image>& AddOrderForm::images() {
  static const std::vector<Image> all = {
      {QStringLiteral("Ubuntu Jupyter"), QStringLiteral("ormixlabs/jupyter:ubuntu24.04-v2")},
      {QStringLiteral("Jupyter Lab + VS Code"), QStringLiteral("ormixlabs/ml-tools:0.1")},
      {QStringLiteral("PyTorch"), QStringLiteral("ormixlabs/torch:2.0.1")},
      {QStringLiteral("Hive OS"), QStringLiteral("ormixlabs/hiveos:0.4")},
      {QStringLiteral("Docker Image"), create_order::kCustomImage},
  };
  return all;
}

// row_ and ports_ are set before the body runs because the build steps read them: the title and
// the currencies come from row_, the port editor's first rows from ports_.
AddOrderForm::AddOrderForm(GridRow row, QWidget* parent) : QScrollArea(parent), row_(std::move(row)), ports_(kDefaultPorts) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);  // Tab goes to the fields, not to the page around them
  auto* page = new QWidget(this);
  setWidget(page);
  content_ = new QVBoxLayout(page);
  content_->setContentsMargins(24, 20, 24, 20);
  content_->setSpacing(10);

  auto* title = new QLabel(QStringLiteral("Renting Server: ") + rigId(), page);
  title->setObjectName(QStringLiteral("orderDialogTitle"));
  // The id comes from the server's data, so it is shown as plain text and never read as markup.
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("font-size: 20px;"));
  content_->addWidget(title);
  buildTemplateRow(page);
  buildImageRows(page);
  buildOrderType(page);
  buildSaveAsTemplate(page);
  buildFooter(page);
  content_->addStretch(1);

  // The spot price is left out on purpose: it joins form_ only while the type is "spot". The
  // handlers are attached after the lists got their presets, so the presets run none of them.
  for (FormField* field : std::initializer_list<FormField*>{template_, image_, currency_, type_}) form_.add(field);
  image_->setOnChanged([this](std::optional<QString> image) { onImageChanged(std::move(image)); });
  currency_->setOnChanged([this](std::optional<QString> currency) { onCurrencyChanged(std::move(currency)); });
  type_->setOnChanged([this](std::optional<QString> type) { onTypeChanged(std::move(type)); });
  connect(spotPrice_, &FormTextField::changed, this, [this] { priceInputsChanged(); });
  connect(saveAsTemplate_, &QCheckBox::toggled, this, [this](bool on) {
    templateName_->setVisible(on);
    if (!on) templateNameMessage_->hide();  // an unticked box asks for no name
  });

  // No image is chosen yet, so there is no section for this heading to introduce.
  variablesHeading_->hide();
  updateTabOrder();
  // The preset currency ran no handler, so its minimum is put into the hint here.
  if (const auto currency = create_order::defaultCurrency(row_))
    spotPrice_->setHint(QStringLiteral("Min: ") + text_forms::doubleToQString(minPrice(*currency)));
}

// As a child widget the section would otherwise be deleted by the base class, after the member
// form_ is already destroyed.
AddOrderForm::~AddOrderForm() {
  // The section's fields leave the form before the form goes.
  delete section_;
  section_ = nullptr;
}

void AddOrderForm::buildTemplateRow(QWidget* page) {
  content_->addWidget(heading(QStringLiteral("Select template"), page));
  // The list starts empty, and the form itself puts no items into it.
  template_ = new FormChoiceField(QStringLiteral("template"), QStringLiteral("Template"), {}, false, page);
  content_->addWidget(template_);
  templateButtons_ = new QWidget(page);
  auto* buttonsRow = new QHBoxLayout(templateButtons_);
  buttonsRow->setContentsMargins(0, 0, 0, 0);
  deleteTemplate_ = new QPushButton(QStringLiteral("Delete template"), templateButtons_);
  insertTemplate_ = new QPushButton(QStringLiteral("Insert template"), templateButtons_);
  for (QPushButton* button : {deleteTemplate_, insertTemplate_}) {
    // A focused auto-default button would take over Enter, which belongs to "Create an order".
    button->setAutoDefault(false);
    button->setAccessibleName(button->text());
    buttonsRow->addWidget(button);
  }
  content_->addWidget(templateButtons_);
}

void AddOrderForm::buildImageRows(QWidget* page) {
  content_->addWidget(heading(QStringLiteral("Select Image"), page));
  FormChoiceField::Items imageItems;
  for (const Image& image : images()) imageItems.emplace_back(image.label, image.value);
  image_ = new FormChoiceField(QStringLiteral("image"), QStringLiteral("Image"), imageItems, true, page);
  content_->addWidget(image_);

  // The editor reports each change through this callback, which keeps ports_ equal to what is on
  // screen. The old size has to be compared before ports_ is overwritten.
  portEditor_ = new PortForwarding(ports_, [this](const PortList& ports) {
    const bool rowsChanged = ports.size() != ports_.size();
    ports_ = ports;
    if (rowsChanged) updateTabOrder();  // a row came or went; typing in a port changes no row
  }, page);
  content_->addWidget(portEditor_);

  variablesHeading_ = heading(QStringLiteral("Environmental Variables"), page);
  content_->addWidget(variablesHeading_);
  // An empty place in the page, so that a section created later lands under its heading and not at
  // the end.
  sectionHolder_ = new QVBoxLayout;
  content_->addLayout(sectionHolder_);
}

void AddOrderForm::buildOrderType(QWidget* page) {
  content_->addWidget(heading(QStringLiteral("Order type"), page));
  FormChoiceField::Items currencies;
  // Only currencies the server accepts are offered; with both flags off the list is empty.
  if (row_.value(server_fields::kAllowedBtc).toBool()) currencies.emplace_back(create_order::kBitcoin, create_order::kBitcoin);
  if (row_.value(server_fields::kAllowedOrmix).toBool()) currencies.emplace_back(create_order::kOrmix, create_order::kOrmix);
  currency_ = new FormChoiceField(QStringLiteral("currency"), QStringLiteral("Currency"), currencies, true, page);
  if (const auto preset = create_order::defaultCurrency(row_)) currency_->preselect(*preset);
  content_->addWidget(currency_);
  type_ = new FormChoiceField(QStringLiteral("type"), QStringLiteral("Type"),
                              {{QStringLiteral("on-demand"), QStringLiteral("on-demand")}, {QStringLiteral("spot"), QStringLiteral("spot")}}, true, page);
  type_->preselect(QStringLiteral("on-demand"));
  content_->addWidget(type_);
  spotPrice_ = new FormTextField(QStringLiteral("spotprice"), QStringLiteral("Spot Price"), {}, page);
  // The currency is looked up at each check, so the minimum follows the current choice and the
  // validator need not be replaced when the currency changes.
  spotPrice_->setValidator([this](const QString& text) {
    const auto currency = currency_->current();
    return create_order::spotPriceMessage(text, minPrice(currency.value_or(QString())));
  });
  content_->addWidget(spotPrice_);
  // Matches the preset "on-demand"; onTypeChanged() shows the field again for "spot".
  spotPrice_->hide();
}

// The name and its message stay outside form_, so validate() does not check them and values() does
// not contain them. AddOrderSending::submit() has the name checked by the templates.
void AddOrderForm::buildSaveAsTemplate(QWidget* page) {
  saveAsTemplate_ = new QCheckBox(QStringLiteral("Save as Template"), page);
  saveAsTemplate_->setAccessibleName(QStringLiteral("Save as Template"));
  content_->addWidget(saveAsTemplate_);
  templateName_ = new QLineEdit(page);
  templateName_->setObjectName(QStringLiteral("templateName"));
  templateName_->setPlaceholderText(QStringLiteral("Template Name"));
  templateName_->setAccessibleName(QStringLiteral("Template Name"));
  keepSingleLine(templateName_);
  templateName_->hide();
  content_->addWidget(templateName_);
  templateNameMessage_ = makeFieldMessage(page);
  content_->addWidget(templateNameMessage_);
}

// Price, heading and button stay hidden until onImageChanged() sees an image. The price text can
// be set meanwhile and is there when the label appears.
void AddOrderForm::buildFooter(QWidget* page) {
  priceHeading_ = heading(QStringLiteral("What it costs"), page);
  priceHeading_->hide();
  content_->addWidget(priceHeading_);
  price_ = new QLabel(QStringLiteral("Reading the price…"), page);
  price_->setObjectName(QStringLiteral("orderPrice"));
  price_->setTextFormat(Qt::PlainText);
  price_->setWordWrap(true);
  price_->hide();
  content_->addWidget(price_);

  create_ = new QPushButton(QStringLiteral("Create an order"), page);
  create_->setObjectName(QStringLiteral("createOrderButton"));
  create_->setAccessibleName(QStringLiteral("Create an order"));
  create_->setDefault(true);
  create_->hide();
  content_->addWidget(create_);
  errorLabel_ = new QLabel(page);
  errorLabel_->setObjectName(QStringLiteral("orderDialogError"));
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color: #E53935; font-weight: bold;"));
  errorLabel_->hide();
  content_->addWidget(errorLabel_);
}

// A row without an id gives the text "null", both in the title and in the id that AddOrderSending
// asks for.
QString AddOrderForm::rigId() const {
  const GridValue id = row_.value(server_fields::kRigId);
  return id.isNull() ? QStringLiteral("null") : id.textForm();
}

// Computed from row_ at each call, so it changes as soon as setRow() brings a fresh reading. The
// hint does not; it needs followCurrency().
double AddOrderForm::minPrice(const QString& currency) const { return create_order::minSpotPrice(row_, currency); }

// Clearing the error also clears any status, as both share one line. With no currency chosen the
// old hint stays.
void AddOrderForm::onCurrencyChanged(std::optional<QString> currency) {
  showError({});
  priceInputsChanged();
  if (currency) spotPrice_->setHint(QStringLiteral("Min: ") + text_forms::doubleToQString(minPrice(*currency)));
}

void AddOrderForm::followCurrency() { onCurrencyChanged(currency_->current()); }

void AddOrderForm::onTypeChanged(std::optional<QString> type) {
  orderType_ = type;
  showSpotPrice(type == QStringLiteral("spot"));
  priceInputsChanged();
}

// Nobody listens until AddOrderSending registers, and calling an empty std::function would throw.
void AddOrderForm::priceInputsChanged() {
  if (priceInputsChanged_) priceInputsChanged_();
}

void AddOrderForm::showSpotPrice(bool shown) {
  spotPrice_->setVisible(shown);
  // A hidden field is not part of the form: it is neither checked nor sent.
  if (shown) form_.add(spotPrice_);
  else form_.remove(spotPrice_);
}

// Starts the form over for another image. The order matters: first the ports, then the held fields
// are emptied, then the old section goes and the new one is built, and last the tab order is laid
// over what is now there. With no image chosen there is no section, and the price and the button
// disappear.
void AddOrderForm::onImageChanged(std::optional<QString> image) {
  // The other three images leave the port rows as they are.
  if (image == create_order::kCustomImage) setPorts({{QString(), QStringLiteral("tcp")}});
  else if (image == QStringLiteral("ormixlabs/hiveos:0.4")) setPorts({});
  // Every other field starts over, the template list too; lists and check boxes run their change
  // handling with no value.
  for (const auto& [name, value] : form_.values()) {
    // The key is a view into the object, so its length is passed along with its start.
    const QString field = QString::fromUtf8(name.data(), qsizetype(name.size()));
    // Image, currency and type survive the change of image. A spot price does not: it is in the
    // form while the type is "spot" and is emptied with the rest.
    if (field == QLatin1String("image") || field == QLatin1String("currency") || field == QLatin1String("type")) continue;
    if (FormField* held = form_.field(field)) held->setValue(nullptr);
  }
  // The old section goes before the new one is created, so that its fields have left form_ when
  // the new ones join.
  delete section_;
  section_ = nullptr;
  if (image == QStringLiteral("ormixlabs/jupyter:ubuntu24.04-v2")) section_ = new UbuntuFields(form_);
  else if (image == QStringLiteral("ormixlabs/ml-tools:0.1") || image == QStringLiteral("ormixlabs/torch:2.0.1")) section_ = new JupiterFields(form_);
  else if (image == QStringLiteral("ormixlabs/hiveos:0.4")) section_ = new HiveFields(form_);
  else if (image == create_order::kCustomImage) section_ = new DockerFields(form_);
  if (section_) {
    sectionHolder_->addWidget(section_);
    section_->show();  // at once, so it can take the focus now
  }
  variablesHeading_->setVisible(image.has_value());
  create_->setVisible(image.has_value());
  price_->setVisible(image.has_value());
  priceHeading_->setVisible(image.has_value());
  updateTabOrder();
}

// Lays the whole chain anew, because port rows and section fields come and go and the new ones
// would otherwise be reached out of page order. Needs every fixed field to exist, so the
// constructor calls it after the build steps.
void AddOrderForm::updateTabOrder() {
  QList<QWidget*> order = {template_->box(), deleteTemplate_, insertTemplate_, image_->box()};
  order << portEditor_->focusOrder();
  if (section_) order << section_->focusOrder();
  order << currency_->box() << type_->box() << spotPrice_->editor() << saveAsTemplate_ << templateName_ << create_;
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void AddOrderForm::setPorts(PortList ports) {
  // The editor is given the stored copy, so the form and the rows on screen start from the same
  // list.
  ports_ = std::move(ports);
  portEditor_->setPorts(ports_);
  updateTabOrder();
}

// Both checks run before their results are joined; a direct && would skip the ports, and their
// messages, once a field fails.
bool AddOrderForm::validate() {
  const bool fieldsValid = form_.validate();
  const bool portsValid = portEditor_->validate();  // every row shows its messages too
  return fieldsValid && portsValid;
}

json::object AddOrderForm::values() const {
  const json::object all = form_.values();
  json::object out;
  // These five keys lead in a fixed order, and the rest follow as the form has them. A form
  // holding type, x and image gives image, type, x. A missing key, such as spotprice for an
  // on-demand order, is left out.
  for (const char* key : {"template", "image", "currency", "type", "spotprice"})
    if (const json::value* value = all.if_contains(key)) out[key] = *value;
  for (const auto& [key, value] : all)
    if (!out.contains(key)) out[key] = value;
  return out;
}

void AddOrderForm::showError(const QString& text) {
  error_ = text;
  status_ = text;
  showLine(text, QStringLiteral("color: #E53935; font-weight: bold;"));
}

// Clears error_, so errorText() is empty while news shows; showError() sets both texts.
void AddOrderForm::showStatus(const QString& text) {
  error_.clear();
  status_ = text;
  showLine(text, QStringLiteral("font-weight: bold;"));
}

void AddOrderForm::showLine(const QString& text, const QString& style) {
  errorLabel_->setStyleSheet(style);
  errorLabel_->setText(text);
  errorLabel_->setVisible(!text.isEmpty());
  // Clearing the line ends here, so choosing a currency does not scroll the page down.
  if (text.isEmpty()) return;
  settleLayout();
  ensureWidgetVisible(errorLabel_);
}

void AddOrderForm::settleLayout() {
  // A line just shown has its place, and the page its height, only once the pending layout
  // requests have run (the page's, then the scroll area's): without them it cannot be scrolled to.
  for (QObject* target : {static_cast<QObject*>(widget()), static_cast<QObject*>(viewport())})
    QCoreApplication::sendPostedEvents(target, QEvent::LayoutRequest);
}

// A message counts only when neither it nor a parent up to this form is hidden. The margins keep
// 20 pixels at the sides and 60 above and below in view around it.
void AddOrderForm::revealFirstMessage() {
  settleLayout();
  for (QLabel* message : findChildren<QLabel*>(QStringLiteral("fieldMessage")))
    if (!message->isHidden() && message->isVisibleTo(this)) {
      ensureWidgetVisible(message, 20, 60);
      break;
    }
}

void AddOrderForm::setPriceText(const QString& text) { price_->setText(text); }
QString AddOrderForm::priceText() const { return price_->text(); }
