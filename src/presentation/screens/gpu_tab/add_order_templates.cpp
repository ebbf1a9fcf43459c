/*
 * Ties the rent dialog's template controls to the stored templates. load() copies the store's
 * records into records_ and the choice list; choosing and inserting look a record up there by
 * name, while saving and deleting wait on the store. The state they share is current_, the name
 * the two buttons act on, and each handler that changes it calls updateButtons() afterwards.
 * Setting a form field can run choose() again, so current_ is settled after the fields, not
 * before.
 */
#include "presentation/screens/gpu_tab/add_order_templates.h"

#include "app/service_registry.h"
#include "foundation/json_text.h"
#include "infrastructure/repositories/order_templates.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/form_choice_field.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/gpu_tab/add_order_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <boost/json.hpp>

namespace json = boost::json;

AddOrderTemplates::AddOrderTemplates(AddOrderForm& form, QWidget* window)
    : QObject(&form), form_(form), window_(window),
      store_(std::make_unique<OrderTemplates>(ServiceRegistry::instance().get<PreferencesStore>())) {
  form_.templateField()->setOnChanged([this](std::optional<QString> name) { choose(std::move(name)); });
  // textEdited reports typing only, not text set by code, so filling the field from the program
  // leaves current_ alone.
  connect(form_.templateNameField(), &QLineEdit::textEdited, this, [this](const QString& text) {
    current_ = text;
    form_.templateNameMessage()->hide();
    updateButtons();
  });
  connect(form_.saveAsTemplateBox(), &QCheckBox::toggled, this, [this] { updateButtons(); });
  connect(form_.deleteTemplateButton(), &QPushButton::clicked, this, [this] {
    if (current_) remove(*current_);
  });
  connect(form_.insertTemplateButton(), &QPushButton::clicked, this, [this] {
    if (current_) apply(*current_);
  });
  load();
  updateButtons();
}

AddOrderTemplates::~AddOrderTemplates() = default;

void AddOrderTemplates::load() {
  records_ = store_->load();
  FormChoiceField::Items names;
  for (const json::object& record : records_) {
    const QString name = json_text::toQString(record.at("name").get_string());
    names.emplace_back(name, name);
  }
  FormChoiceField* list = form_.templateField();
  const auto chosen = list->current();
  list->setItems(std::move(names));
  if (chosen) list->preselect(*chosen);
}

// The pointer leads into records_ and holds only until the next load() replaces them. With two
// records of the same name the first one wins; an unknown name gives null.
const json::object* AddOrderTemplates::record(const QString& name) const {
  for (const json::object& r : records_)
    if (r.at("name").get_string() == name.toStdString()) return &r;
  return nullptr;
}

void AddOrderTemplates::choose(std::optional<QString> name) {
  const json::object* chosen = name ? record(*name) : nullptr;
  if (chosen) {
    if (const json::value* data = chosen->if_contains("data"); data && data->is_object()) {
      // Copied: the image's change handling runs this again with no name.
      const json::object values = data->get_object();
      // A key the template lacks is set to null, so nothing from an earlier choice stays: data
      // holding just an image clears the type and the currency.
      for (const char* key : {"image", "type", "currency"}) {
        const json::value* value = values.if_contains(key);
        FormField* field = form_.form().field(QString::fromLatin1(key));
        if (field) field->setValue(value ? *value : json::value(nullptr));
      }
    }
  }
  // The image chosen has emptied the list; it stays empty, so the form keeps no template name
  // and a template saved next stores none. The buttons still act on the chosen one.
  current_ = name;
  updateButtons();
}

void AddOrderTemplates::apply(const QString& name) {
  // Looked up first and copied: name refers into current_, which the change handlers of the fields
  // set below may overwrite.
  const json::object* found = record(name);
  const json::object chosen = found ? *found : json::object();
  const json::value* data = chosen.if_contains("data");
  if (data && data->is_object()) {
    // A key missing from the template leaves its field as it is, unlike in choose(), where it
    // clears it. Ports are a list and go in through setPorts().
    for (const auto& [key, value] : data->get_object()) {
      if (key == "ports") continue;
      if (FormField* field = form_.form().field(QString::fromUtf8(key.data(), qsizetype(key.size())))) field->setValue(value);
    }
  }
  PortList ports;
  const json::value* stored = data && data->is_object() ? data->get_object().if_contains("ports") : nullptr;
  if (stored && stored->is_array()) {
    for (const json::value& entry : stored->get_array()) {
      if (!entry.is_object()) continue;
      // Only strings count: an entry with the number 8080 as port and "tcp" as type becomes an
      // empty port with type tcp.
      const json::value* port = entry.get_object().if_contains("port");
      const json::value* type = entry.get_object().if_contains("type");
      ports.push_back({port && port->is_string() ? json_text::toQString(port->get_string()) : QString(),
                       type && type->is_string() ? json_text::toQString(type->get_string()) : QString()});
    }
  }
  form_.setPorts(std::move(ports));
  current_.reset();
  form_.showError({});
  updateButtons();
}

// Goes on after a failed delete: the notice appears, then the list is read from the store again
// and the choice cleared, as after a success.
QCoro::Task<void> AddOrderTemplates::remove(QString name) {
  QPointer<AddOrderTemplates> self(this);
  try {
    co_await store_->remove(name);
  } catch (const std::exception& e) {
    if (self) notices::show(window_, QStringLiteral("Could not delete the template: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4), notices::kRed);
  }
  if (!self) co_return;
  load();
  // load() selects the old choice again, so the field is cleared after it.
  form_.templateField()->setValue(nullptr);
  current_.reset();
  form_.showError({});
  updateButtons();
}

bool AddOrderTemplates::validateName() {
  QLabel* message = form_.templateNameMessage();
  const bool missing = form_.saveAsTemplateBox()->isChecked() && form_.templateNameField()->text().trimmed().isEmpty();
  message->setText(missing ? QStringLiteral("Template Name is required") : QString());
  message->setVisible(missing);
  return !missing;
}

QCoro::Task<void> AddOrderTemplates::saveIfAsked(json::object values) {
  if (!form_.saveAsTemplateBox()->isChecked()) co_return;
  // The name last chosen or typed; a choice of image since then may have cleared it, and the
  // name in the field is the one to keep then.
  const QString name = current_ && !current_->trimmed().isEmpty() ? *current_ : form_.templateNameField()->text();
  if (name.trimmed().isEmpty()) co_return;
  // Everything taken from the form is read before the first co_await, as the form may be gone
  // after it. The ports are written as the string pairs that apply() reads back, replacing a
  // "ports" value already in values.
  json::object data = std::move(values);
  json::array ports;
  for (const PortEntry& entry : form_.ports())
    ports.push_back(json::object{{"port", json_text::toJsonString(entry.port)}, {"type", json_text::toJsonString(entry.type)}});
  data["ports"] = std::move(ports);
  QPointer<AddOrderTemplates> self(this);
  try {
    co_await store_->save(name, std::move(data));
  } catch (const std::exception& e) {
    if (self) notices::show(window_, QStringLiteral("Could not save the template: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4), notices::kRed);
  }
}

void AddOrderTemplates::updateButtons() {
  form_.templateButtons()->setVisible(current_.has_value() && !form_.saveAsTemplateBox()->isChecked());
}
