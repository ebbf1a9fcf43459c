/*
 * Shows the form for renting one server, keeps it in step with the stored templates and the quoted
 * price, and sends the order. Choosing an image resets most fields and builds that image's
 * section; a template feeds values into the fields. The form, `ports_`, `orderType_` and `row_`
 * are the shared state behind both the quote and the request. _submit() validates, may save a
 * template, reads the server and prices again, stops if the price moved and then creates the
 * order. The coroutines check a QPointer before they use the dialog again after a wait.
 */
#include "presentation/screens/main_tab/add_order_dialog.h"

#include "app/service_registry.h"
#include "foundation/json_text.h"
#include "foundation/text_forms.h"
#include "infrastructure/repositories/create_order_request.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/repositories/rent_quote.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "infrastructure/repositories/order_templates.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/busy_dialog_guard.h"
#include "presentation/components/form_choice_field.h"
#include "presentation/components/form_fields.h"
#include "presentation/components/form_text_field.h"
#include "presentation/components/port_forwarding.h"
#include "presentation/components/token_field.h"
#include "presentation/elements/notices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <boost/json.hpp>
#include <cmath>

Q_LOGGING_CATEGORY(lcAddOrder, "brimvale.orders.create")

namespace json = boost::json;

namespace {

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

// A row without an id gives the text "null", not an empty one; the title and the server requests
// both use this text.
QString rigIdText(const GridRow& row) {
  const GridValue id = row.value(QStringLiteral("rig_id"));
  return id.isNull() ? QStringLiteral("null") : id.textForm();
}

}  // namespace

// _onImageChanged() compares against these values to pick the section of fields, so a value
// changed here has to change there too, or the image gets no section.
const std::vector<AddOrderDialog::Image>& AddOrderDialog::images() {
  static const std::vector<Image> all = {
      {QStringLiteral("Ubuntu Jupyter"), QStringLiteral("ormixlabs/jupyter:ubuntu24.04-v2")},
      {QStringLiteral("Jupyter Lab + VS Code"), QStringLiteral("ormixlabs/ml-tools:0.1")},
      {QStringLiteral("PyTorch"), QStringLiteral("ormixlabs/torch:2.0.1")},
      {QStringLiteral("Hive OS"), QStringLiteral("ormixlabs/hiveos:0.4")},
      {QStringLiteral("Docker Image"), create_order::kCustomImage},
  };
  return all;
}

AddOrderDialog::AddOrderDialog(GridRow row, QWidget* parent)
    : QDialog(parent),
      row_(std::move(row)),
      templates_(std::make_unique<OrderTemplates>(ServiceRegistry::instance().get<PreferencesStore>())),
      ports_(kDefaultPorts) {
  setObjectName(QStringLiteral("orderDialog"));
  setWindowTitle(QStringLiteral("Rent a server"));
  resize(500, 750);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);  // Tab goes to the fields, not to the page around them
  outer->addWidget(scroll_);
  auto* page = new QWidget(scroll_);
  scroll_->setWidget(page);
  content_ = new QVBoxLayout(page);
  content_->setContentsMargins(24, 20, 24, 20);
  content_->setSpacing(10);

  auto* title = new QLabel(QStringLiteral("Renting Server: ") + rigIdText(row_), page);
  title->setObjectName(QStringLiteral("orderDialogTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("font-size: 20px;"));
  content_->addWidget(title);

  content_->addWidget(heading(QStringLiteral("Select template"), page));
  template_ = new FormChoiceField(QStringLiteral("template"), QStringLiteral("Template"), {}, false, page);
  content_->addWidget(template_);
  templateButtons_ = new QWidget(page);
  auto* buttonsRow = new QHBoxLayout(templateButtons_);
  buttonsRow->setContentsMargins(0, 0, 0, 0);
  deleteTemplate_ = new QPushButton(QStringLiteral("Delete template"), templateButtons_);
  insertTemplate_ = new QPushButton(QStringLiteral("Insert template"), templateButtons_);
  for (QPushButton* button : {deleteTemplate_, insertTemplate_}) {
    // In a dialog an auto-default button takes over the Enter key while it has the focus; turned
    // off, Enter stays with the create button.
    button->setAutoDefault(false);
    button->setAccessibleName(button->text());
    buttonsRow->addWidget(button);
  }
  content_->addWidget(templateButtons_);

  content_->addWidget(heading(QStringLiteral("Select Image"), page));
  FormChoiceField::Items imageItems;
  for (const Image& image : images()) imageItems.emplace_back(image.label, image.value);
  image_ = new FormChoiceField(QStringLiteral("image"), QStringLiteral("Image"), imageItems, true, page);
  content_->addWidget(image_);

  // The editor hands each changed list back here, and `ports_` is what the request and a saved
  // template are made from.
  portEditor_ = new PortForwarding(ports_, [this](const PortList& ports) {
    const bool rowsChanged = ports.size() != ports_.size();
    ports_ = ports;
    if (rowsChanged) updateTabOrder();  // a row came or went; typing in a port changes no row
  }, page);
  content_->addWidget(portEditor_);

  variablesHeading_ = heading(QStringLiteral("Environmental Variables"), page);
  content_->addWidget(variablesHeading_);
  // An empty place in the middle of the page: the section built for the chosen image goes in here,
  // not at the end of the form.
  sectionHolder_ = new QVBoxLayout;
  content_->addLayout(sectionHolder_);

  content_->addWidget(heading(QStringLiteral("Order type"), page));
  FormChoiceField::Items currencies;
  // Only what the server's row allows is offered; a row that allows neither leaves the list empty.
  if (row_.value(QStringLiteral("allowed_btc")).toBool()) currencies.emplace_back(create_order::kBitcoin, create_order::kBitcoin);
  if (row_.value(QStringLiteral("allowed_ormix")).toBool()) currencies.emplace_back(create_order::kOrmix, create_order::kOrmix);
  currency_ = new FormChoiceField(QStringLiteral("currency"), QStringLiteral("Currency"), currencies, true, page);
  // Preset before the change handlers are attached further down, so none of them runs on a
  // half-built dialog. The same holds for the type.
  if (const auto preset = create_order::defaultCurrency(row_)) currency_->preselect(*preset);
  content_->addWidget(currency_);
  type_ = new FormChoiceField(QStringLiteral("type"), QStringLiteral("Type"),
                              {{QStringLiteral("on-demand"), QStringLiteral("on-demand")}, {QStringLiteral("spot"), QStringLiteral("spot")}}, true, page);
  type_->preselect(QStringLiteral("on-demand"));
  content_->addWidget(type_);
  spotPrice_ = new FormTextField(QStringLiteral("spotprice"), QStringLiteral("Spot Price"), {}, page);
  spotPrice_->setValidator([this](const QString& text) {
    // The currency is read at each check, so the same number can pass in one currency and fail in
    // another.
    const auto currency = currency_->current();
    return create_order::spotPriceMessage(text, _getMinPrice(currency.value_or(QString())));
  });
  content_->addWidget(spotPrice_);
  spotPrice_->hide();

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
  // Hidden, like the price, until an image is chosen; _onImageChanged() shows them together.
  create_->hide();
  content_->addWidget(create_);
  errorLabel_ = new QLabel(page);
  errorLabel_->setObjectName(QStringLiteral("orderDialogError"));
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color: #E53935; font-weight: bold;"));
  errorLabel_->hide();
  content_->addWidget(errorLabel_);
  content_->addStretch(1);

  // The spot price is missing here on purpose: showSpotPrice() adds it to the form for spot orders
  // only.
  for (FormField* field : std::initializer_list<FormField*>{template_, image_, currency_, type_}) form_.add(field);
  template_->setOnChanged([this](std::optional<QString> name) { _initializeFromTemplate(std::move(name)); });
  image_->setOnChanged([this](std::optional<QString> image) { _onImageChanged(std::move(image)); });
  currency_->setOnChanged([this](std::optional<QString> currency) { _onCurrencyChanged(std::move(currency)); });
  type_->setOnChanged([this](std::optional<QString> type) { _onTypeChanged(std::move(type)); });
  connect(templateName_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // `templateName` serves two ends: the template chosen in the list and the name typed for
    // saving. textEdited reports typing alone, not text set by code.
    templateName = text;
    updateTemplateButtons();
  });
  connect(saveAsTemplate_, &QCheckBox::toggled, this, [this](bool on) {
    templateName_->setVisible(on);
    updateTemplateButtons();
  });
  connect(deleteTemplate_, &QPushButton::clicked, this, [this] {
    if (templateName) _deleteTemplate(*templateName);
  });
  connect(insertTemplate_, &QPushButton::clicked, this, [this] {
    if (templateName) _applyTemplate(*templateName);
  });
  connect(create_, &QPushButton::clicked, this, [this] { _submit(); });
  connect(spotPrice_, &FormTextField::changed, this, [this] { updatePrice(); });
  // Everything but the form's own fields: they keep their values while the order is sent.
  guard_ = new BusyDialogGuard(this, {deleteTemplate_, insertTemplate_});

  variablesHeading_->hide();
  updateTabOrder();
  _loadTemplates();
  _initializeHintText();
  updateTemplateButtons();
  // Comes last because the coroutine starts running at once, up to its first wait, and needs the
  // finished widgets.
  _readPrice();
}

// Child widgets would otherwise be deleted by the QWidget base, which is destroyed after this
// class's members, `form_` among them.
AddOrderDialog::~AddOrderDialog() {
  // The section's fields leave the form before the form goes.
  delete section_;
  section_ = nullptr;
}

double AddOrderDialog::_getMinPrice(const QString& currency) const { return create_order::minSpotPrice(row_, currency); }

void AddOrderDialog::_loadTemplates() {
  // Each record is expected to have a string under "name"; the name is both the label and the
  // value of its list item.
  records_ = templates_->load();
  FormChoiceField::Items names;
  for (const json::object& record : records_) {
    const QString name = json_text::toQString(record.at("name").get_string());
    names.emplace_back(name, name);
  }
  // Taken before the items are replaced and set again afterwards, so a reload keeps the selection.
  const auto chosen = template_->current();
  template_->setItems(std::move(names));
  if (chosen) template_->preselect(*chosen);
}

void AddOrderDialog::_initializeHintText() {
  if (const auto currency = create_order::defaultCurrency(row_))
    spotPrice_->setHint(QStringLiteral("Min: ") + text_forms::doubleToQString(_getMinPrice(*currency)));
}

void AddOrderDialog::_onCurrencyChanged(std::optional<QString> currency) {
  // An error shown so far may have been about the other currency. With no currency chosen the hint
  // keeps its last text.
  setError({});
  updatePrice();
  if (currency) spotPrice_->setHint(QStringLiteral("Min: ") + text_forms::doubleToQString(_getMinPrice(*currency)));
}

void AddOrderDialog::_onTypeChanged(std::optional<QString> type) {
  orderType_ = type;
  // An empty type is not equal to "spot", so clearing the list hides the price field as well.
  showSpotPrice(type == QStringLiteral("spot"));
  updatePrice();
}

void AddOrderDialog::showSpotPrice(bool shown) {
  spotPrice_->setVisible(shown);
  // A hidden field is not part of the form: it is neither checked nor sent.
  if (shown) form_.add(spotPrice_);
  else form_.remove(spotPrice_);
}

void AddOrderDialog::_onImageChanged(std::optional<QString> image) {
  // A custom image starts with one empty tcp row and Hive OS with no rows; the other images leave
  // the ports as they stand.
  if (image == create_order::kCustomImage) setPorts({{QString(), QStringLiteral("tcp")}});
  else if (image == QStringLiteral("ormixlabs/hiveos:0.4")) setPorts({});
  // Every other field starts over; lists and check boxes run their change handling with no value.
  for (const auto& [name, value] : form_.values()) {
    const QString field = QString::fromUtf8(name.data(), qsizetype(name.size()));
    // These three outlast a change of image; a spot price that is in the form does not.
    if (field == QLatin1String("image") || field == QLatin1String("currency") || field == QLatin1String("type")) continue;
    // For the template list this leads to _initializeFromTemplate() without a name, which clears
    // `templateName`.
    if (FormField* held = form_.field(field)) held->setValue(nullptr);
  }
  // The old section goes before the new one is built, so the two never have fields in the form at
  // the same time.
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
  // Whatever makes sense only for a chosen image appears and disappears with it.
  variablesHeading_->setVisible(image.has_value());
  create_->setVisible(image.has_value());
  price_->setVisible(image.has_value());
  priceHeading_->setVisible(image.has_value());
  updateTabOrder();
}

void AddOrderDialog::updateTabOrder() {
  QList<QWidget*> order = {template_->box(), deleteTemplate_, insertTemplate_, image_->box()};
  order << portEditor_->focusOrder();
  if (section_) order << section_->focusOrder();
  order << currency_->box() << type_->box() << spotPrice_->editor() << saveAsTemplate_ << templateName_ << create_;
  // Links neighbours in pairs: for a, b, c it sets a to b and then b to c. The whole chain is laid
  // again whenever port rows or a section come or go, as new widgets start outside it.
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void AddOrderDialog::setPorts(PortList ports) {
  // Stored first, so if the editor reports this list back, its callback sees the same number of
  // rows and does nothing; that is why the tab order is updated here.
  ports_ = std::move(ports);
  portEditor_->setPorts(ports_);
  updateTabOrder();
}

void AddOrderDialog::_initializeFromTemplate(std::optional<QString> name) {
  const json::object* record = nullptr;
  for (const json::object& r : records_)
    if (name && r.at("name").get_string() == name->toStdString()) {
      record = &r;
      break;
    }
  if (record) {
    if (const json::value* data = record->if_contains("data"); data && data->is_object()) {
      const json::object& values = data->get_object();
      // Choosing a template takes over only these values. The rest and the ports wait for "Insert
      // template", when the image's section and its fields exist.
      for (const char* key : {"image", "type", "currency"}) {
        const json::value* value = values.if_contains(key);
        FormField* field = form_.field(QString::fromLatin1(key));
        // A value the template lacks becomes null, which empties the field instead of keeping the
        // earlier choice.
        if (field) field->setValue(value ? *value : json::value(nullptr));
      }
    }
  }
  // Set after the fields, because the change of image above can clear it through the template
  // list's handler.
  templateName = name;
  // Choosing an image empties the other lists; the chosen template stays shown.
  if (name) template_->preselect(*name);
  updateTemplateButtons();
}

void AddOrderDialog::_applyTemplate(const QString& name) {
  // Works on a copy, so the values stay put while setting them runs the fields' change handlers.
  json::object record;
  for (const json::object& r : records_)
    if (r.at("name").get_string() == name.toStdString()) {
      record = r;
      break;
    }
  if (const json::value* data = record.if_contains("data"); data && data->is_object()) {
    for (const auto& [key, value] : data->get_object()) {
      // The ports are a list of rows and not a form field; they are read separately below. Other
      // keys without a field in the form are skipped.
      if (key == "ports") continue;
      if (FormField* field = form_.field(QString::fromUtf8(key.data(), qsizetype(key.size())))) field->setValue(value);
    }
  }
  // Stays empty when the template has no ports, and the rows on show are then removed. An entry
  // such as port 22 stored as a number with type "tcp" keeps the type but gets an empty port, as
  // only strings are taken.
  PortList ports;
  const json::value* data = record.if_contains("data");
  const json::value* stored = data && data->is_object() ? data->get_object().if_contains("ports") : nullptr;
  if (stored && stored->is_array()) {
    for (const json::value& entry : stored->get_array()) {
      if (!entry.is_object()) continue;
      const json::value* port = entry.get_object().if_contains("port");
      const json::value* type = entry.get_object().if_contains("type");
      ports.push_back({port && port->is_string() ? json_text::toQString(port->get_string()) : QString(),
                       type && type->is_string() ? json_text::toQString(type->get_string()) : QString()});
    }
  }
  setPorts(std::move(ports));
  // With the name cleared the template buttons hide again.
  templateName.reset();
  setError({});
  updateTemplateButtons();
}

// The name is taken by value: the caller passes the content of `templateName`, which may change or
// be reset while the removal is waited for.
QCoro::Task<void> AddOrderDialog::_deleteTemplate(QString name) {
  QPointer<AddOrderDialog> self(this);
  try {
    co_await templates_->remove(name);
  } catch (const std::exception& e) {
    if (self) notices::show(this, QStringLiteral("Could not delete the template: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4), notices::kRed);
  }
  if (!self) co_return;
  // Runs after a failed removal too, so the list shows what the store holds.
  _loadTemplates();
  template_->setValue(nullptr);
  templateName.reset();
  setError({});
  updateTemplateButtons();
}

QCoro::Task<void> AddOrderDialog::_saveTemplate(QString name, json::object values) { co_await templates_->save(name, std::move(values)); }

json::object AddOrderDialog::formValues() const {
  const json::object all = form_.values();
  json::object out;
  // The order matters because _applyTemplate() sets fields in the order of the record: the image
  // first, as it resets other fields, and the type before the spot price, as only "spot" puts that
  // field into the form.
  for (const char* key : {"template", "image", "currency", "type", "spotprice"})
    if (const json::value* value = all.if_contains(key)) out[key] = *value;
  for (const auto& [key, value] : all)
    if (!out.contains(key)) out[key] = value;
  return out;
}

void AddOrderDialog::setError(const QString& text) {
  // Errors and progress share one label. An error fills both `error_` and `status_`, while
  // setStatus() empties `error_`, so the two can be told apart.
  error_ = text;
  status_ = text;
  errorLabel_->setStyleSheet(QStringLiteral("color: #E53935; font-weight: bold;"));
  errorLabel_->setText(text);
  errorLabel_->setVisible(!text.isEmpty());
  // The label is at the end of a scrolled page and could appear out of sight.
  if (!text.isEmpty()) scroll_->ensureWidgetVisible(errorLabel_);
}

void AddOrderDialog::setStatus(const QString& text) {
  error_.clear();
  status_ = text;
  errorLabel_->setStyleSheet(QStringLiteral("font-weight: bold;"));
  errorLabel_->setText(text);
  errorLabel_->setVisible(!text.isEmpty());
  if (!text.isEmpty()) scroll_->ensureWidgetVisible(errorLabel_);
}

void AddOrderDialog::updateTemplateButtons() {
  // While the save box is ticked `templateName` is a name to save under, not a stored template, so
  // deleting or inserting it would make no sense.
  templateButtons_->setVisible(templateName.has_value() && !saveAsTemplate_->isChecked());
}

QCoro::Task<void> AddOrderDialog::_readPrice() {
  QPointer<AddOrderDialog> self(this);
  // Held while the reads run: the dialog may be closed meanwhile.
  const std::shared_ptr<RentRepository> rent = ServiceRegistry::instance().getShared<RentRepository>();
  const QString rig = rigIdText(row_);
  std::optional<GridRow> fresh;
  QString failure;
  try {
    fresh = co_await rent->fetchServer(rig);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  std::optional<Prices> prices;
  std::optional<Balances> balances;
  if (failure.isEmpty()) {
    try {
      // The order decides what survives a failure: if the balances fail the prices are already
      // kept, and if the prices fail the balances are not asked for.
      prices = co_await rent->prices();
      balances = co_await rent->fetchBalances();
    } catch (const std::exception& e) {
      // Without the balances the price still shows.
      qCDebug(lcAddOrder) << "reading the balances failed:" << e.what();
    }
  }
  if (!self) co_return;
  // Set on failure as well: the next change of currency, type or spot price then replaces the
  // message with a quote from the row the dialog already has.
  priceRead_ = true;
  if (!failure.isEmpty()) {
    price_->setText(QStringLiteral("The price could not be read: ") + failure);
    co_return;
  }
  // An empty result leaves the row the dialog was opened with.
  if (fresh) row_ = *fresh;
  if (prices) prices_ = *prices;
  balances_ = balances;
  updatePrice();
}

std::optional<double> AddOrderDialog::chosenPrice() const {
  const QString currency = currency_->current().value_or(QString());
  const bool spot = orderType_ == QStringLiteral("spot");
  // Uses the same inputs as updatePrice(), so _submit() compares the amounts that the label was
  // made from. Empty when the quote has no price.
  return rent_quote::quote(row_, currency, spot, spotPrice_->text(), prices_).price;
}

void AddOrderDialog::updatePrice() {
  // Until the first reading ends the label keeps its waiting text, whatever is chosen meanwhile.
  if (!priceRead_) return;
  const QString currency = currency_->current().value_or(QString());
  if (currency.isEmpty()) {
    price_->setText(QStringLiteral("Choose the currency to see what the order costs."));
    return;
  }
  rent_quote::Quote quote =
      rent_quote::quote(row_, currency, orderType_ == QStringLiteral("spot"), spotPrice_->text(), prices_);
  // Without balances the quote is shown with its balance left as quote() returned it.
  if (balances_) quote.balance = rent_quote::balanceIn(*balances_, currency);
  price_->setText(rent_quote::text(quote));
}

QString AddOrderDialog::priceText() const { return price_->text(); }

void AddOrderDialog::setBusy(bool busy) {
  busy_ = busy;
  guard_->setBusy(busy);
  // Once an order is placed the button stays off, even when the busy state ends.
  create_->setEnabled(!busy && !placed_);
}

QCoro::Task<void> AddOrderDialog::_submit() {
  // `busy_` is set before the first wait, so a second click or Enter during the sending ends here.
  if (busy_ || placed_) co_return;
  const bool fieldsValid = form_.validate();
  const bool portsValid = portEditor_->validate();  // every row shows its messages too
  if (!fieldsValid || !portsValid) {
    setError(QStringLiteral("Validation Failed"));
    // The first field that says what is wrong comes into view.
    for (QLabel* message : findChildren<QLabel*>(QStringLiteral("fieldMessage")))
      if (!message->isHidden() && message->isVisibleTo(this)) {
        scroll_->ensureWidgetVisible(message, 20, 60);
        break;
      }
    co_return;
  }
  QPointer<AddOrderDialog> self(this);
  setBusy(true);
  // Taken once, before any wait; the template and the order are both made from this same snapshot.
  const json::object values = formValues();
  // Saved before the request, whatever becomes of it.
  if (saveAsTemplate_->isChecked() && templateName && !templateName->trimmed().isEmpty()) {
    // A copy, because the ports are added to it and it is then moved away, while `values` is still
    // needed for the order.
    json::object data = values;
    json::array ports;
    for (const PortEntry& entry : ports_)
      ports.push_back(json::object{{"port", json_text::toJsonString(entry.port)}, {"type", json_text::toJsonString(entry.type)}});
    data["ports"] = std::move(ports);
    try {
      co_await _saveTemplate(*templateName, std::move(data));
    } catch (const std::exception& e) {
      if (!self) co_return;
      // A failed save is only reported; the order goes on.
      notices::show(this, QStringLiteral("Could not save the template: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4), notices::kRed);
    }
    if (!self) co_return;
  }
  // The price is read again right before the order goes: a price that moved since it was shown
  // is shown anew and asked about, not sent.
  const std::optional<double> shown = chosenPrice();
  // Like the price above, worked out while `row_` and `prices_` are still the ones behind the text
  // on show.
  const double shownMinimum = _getMinPrice(currency_->current().value_or(QString()));
  const std::shared_ptr<RentRepository> rent = ServiceRegistry::instance().getShared<RentRepository>();
  std::optional<GridRow> fresh;
  QString readFailure;
  try {
    fresh = co_await rent->fetchServer(rigIdText(row_));
  } catch (const std::exception& e) {
    readFailure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  // An empty row without an error means the server is no longer listed. Either way the dialog
  // becomes usable again and nothing is sent.
  if (!readFailure.isEmpty() || !fresh) {
    setBusy(false);
    setError(readFailure.isEmpty() ? QStringLiteral("The marketplace no longer lists this server; no order was sent.")
                                   : QStringLiteral("The price could not be read again, so no order was sent: ") + readFailure);
    co_return;
  }
  try {
    const Prices prices = co_await rent->prices();
    if (!self) co_return;
    prices_ = prices;
  } catch (const std::exception& e) {
    // Not a reason to stop: the earlier coin prices stay in use, and the comparison below then
    // shows only what changed in the server's row.
    qCDebug(lcAddOrder) << "reading the coin prices failed:" << e.what();
  }
  if (!self) co_return;
  row_ = *fresh;
  priceRead_ = true;
  updatePrice();
  const std::optional<double> now = chosenPrice();
  // A price that appeared or vanished counts as moved. Otherwise the tolerance grows with the
  // amount but not below that for 1: a price of 250 may differ by 2.5e-10 and one of 0.02 by
  // 1e-12, which absorbs rounding only.
  const bool moved = shown.has_value() != now.has_value() || (shown && std::abs(*shown - *now) > 1e-12 * std::max(1.0, std::abs(*now)));
  const double minimum = _getMinPrice(currency_->current().value_or(QString()));
  // For a spot order a new minimum counts too, since the typed price was checked against the old
  // one.
  if (moved || (orderType_ == QStringLiteral("spot") && minimum != shownMinimum)) {
    setBusy(false);
    // Has to come before setError(), because it clears the error text.
    _onCurrencyChanged(currency_->current());  // the minimum's hint follows
    setError(QStringLiteral("The price has changed since it was shown; check it and press \"Create an order\" again."));
    co_return;
  }
  // Joins the row just read with the field values from before the waits.
  create_order::Form order{row_, values, ports_, orderType_};
  // Held while the order runs; the dialog cannot be closed meanwhile.
  const std::shared_ptr<HttpOrdersRepository> orders = ServiceRegistry::instance().getShared<HttpOrdersRepository>();
  // Holds the QPointer and not the dialog itself, so a report that comes after the dialog is gone
  // does nothing.
  const ActionProgress progress = [self](const QString& text) {
    if (self) self->setStatus(text);
  };
  std::optional<ActionOutcome> outcome;
  QString failure;
  try {
    // Whatever is thrown ends up as text in `failure` and leaves `outcome` empty, which is how the
    // two cases are told apart below.
    outcome = co_await orders->createOrder(std::move(order), progress);
  } catch (...) {
    failure = ::errorText(std::current_exception());
  }
  if (!self) co_return;
  setBusy(false);
  if (!outcome) {
    qCWarning(lcAddOrder).noquote() << "creating an order failed:" << failure;
    setError(QStringLiteral("Request Failed: ") + failure);
    co_return;
  }
  if (!outcome->done()) {
    // The marketplace's refusal, or what reading the orders after a lost answer found; the
    // values stay for another try.
    setError(outcome->message);
    co_return;
  }
  if (outcome->checked) {
    // Placed, as the orders show after the answer was lost: said here, and not sent again.
    placed_ = true;
    // Needed in so many words: setBusy(false) has just enabled the button, when `placed_` was
    // still false.
    create_->setEnabled(false);
    setStatus(outcome->message);
    co_return;
  }
  // The notice belongs to the window, which stays when the dialog goes.
  QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
  // The window was looked up before this, so nothing of the dialog is used after it closes.
  // Without a parent no notice is shown.
  accept();
  if (anchor) notices::show(anchor, QStringLiteral("Request Submitted Successfully!"), std::chrono::seconds(4));
}
