/*
 * Builds the fields for each container image and ties their lifetime to the dialog's form. A
 * derived constructor calls addText and addCheck in display order; each call creates the widget,
 * lays it out, registers it with the form and appends it to the Tab order. The form holds plain
 * pointers to widgets the section owns as children, so the form has to outlive the section.
 */
#include "presentation/components/form_fields.h"

#include "domain/rules/password.h"
#include "presentation/components/form_text_field.h"

#include <QCheckBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <boost/json/string.hpp>

namespace {
constexpr int kCommandLines = 5;
}  // namespace

ImageFieldsSection::ImageFieldsSection(Form& form, QWidget* parent) : QWidget(parent), form_(form) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
}

ImageFieldsSection::~ImageFieldsSection() {
  // The child widgets are deleted by the QWidget base destructor, after this body, so the pointers
  // are still valid here. Left in the form, they would dangle.
  for (FormField* field : fields_) form_.remove(field);
}

FormTextField* ImageFieldsSection::addText(const QString& name, const QString& label, bool required, bool generate, int lines) {
  // The braces fill Options in its member order (required, lines, generate), not in the order of
  // this method's parameters.
  auto* field = new FormTextField(name, label, {required, lines, generate}, this);
  layout()->addWidget(field);
  form_.add(field);
  fields_.push_back(field);
  focusOrder_ << field->editor();
  // The button follows its own editor, so Tab reaches it before the next field.
  if (generate) focusOrder_ << field->generateButton();
  if (generate) {
    // Through the form, as a value typed in: a field the form no longer holds is left alone.
    connect(field->generateButton(), &QToolButton::clicked, this, [this, name] {
      if (FormField* held = form_.field(name))
        held->setValue(boost::json::string(utils::generatePassword().toStdString()));
    });
  }
  return field;
}

void ImageFieldsSection::addCheck(const QString& name, const QString& label) {
  auto* field = new FormCheckField(name, label, this);
  layout()->addWidget(field);
  form_.add(field);
  fields_.push_back(field);
  focusOrder_ << field->box();
}

QList<QWidget*> ImageFieldsSection::focusOrder() const { return focusOrder_; }

FormTextField* ImageFieldsSection::textField(const QString& name) const {
  // The cast gives null for a check box, so a caller gets null both for an unknown name and for a
  // field of another kind.
  for (FormField* field : fields_)
    if (field->name() == name) return dynamic_cast<FormTextField*>(field);
  return nullptr;
}

// Names such as ssh_password and command recur in other sections. As a form keeps one field per
// name, two sections in the same form would displace each other's fields.
UbuntuFields::UbuntuFields(Form& form, QWidget* parent) : ImageFieldsSection(form, parent) {
  addText(QStringLiteral("jupyter_token"), QStringLiteral("Jupyter Token"), true, true);
  addText(QStringLiteral("ssh_password"), QStringLiteral("SSH Password"), true, true);
  addText(QStringLiteral("command"), QStringLiteral("Init Command"), false, false, kCommandLines);
  addCheck(QStringLiteral("remember_password"), QStringLiteral("Remember Password"));
}

JupiterFields::JupiterFields(Form& form, QWidget* parent) : ImageFieldsSection(form, parent) {
  addText(QStringLiteral("webui_password"), QStringLiteral("WebUI password"), true, true);
  addText(QStringLiteral("ssh_password"), QStringLiteral("SSH Password"), true, true);
  addText(QStringLiteral("command"), QStringLiteral("Init Command"), false, false, kCommandLines);
  addCheck(QStringLiteral("remember_password"), QStringLiteral("Remember Password"));
}

HiveFields::HiveFields(Form& form, QWidget* parent) : ImageFieldsSection(form, parent) {
  addText(QStringLiteral("rig_id"), QStringLiteral("Rig ID"), true, true);
  addText(QStringLiteral("rig_password"), QStringLiteral("Rig Password"), true, true);
}

DockerFields::DockerFields(Form& form, QWidget* parent) : ImageFieldsSection(form, parent) {
  addText(QStringLiteral("docker"), QStringLiteral("Docker Image"), true, false);
  addText(QStringLiteral("ssh_password"), QStringLiteral("SSH Password"), true, true);
  addText(QStringLiteral("username"), QStringLiteral("Username"), true, false);
  addText(QStringLiteral("access_token"), QStringLiteral("Access Token"), true, false);
  addText(QStringLiteral("command"), QStringLiteral("Init Command"), false, false, kCommandLines);
}
