/*
 * Builds the overclocking fields from one table and collects their numbers. save() has each field
 * save itself, and the callbacks given in the constructor fill saved_, which is then returned as a
 * copy.
 */
#include "presentation/components/oc_parameters.h"

#include "presentation/components/oc_parameter_field.h"

#include <QVBoxLayout>
#include <optional>

OcParameters::OcParameters(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ocParameters"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  struct Definition {
    const char* label;
    const char* key;
    bool required;
  };
  // The keys are listed again in keys(), so a field added or moved here has to be changed there
  // too.
  for (const Definition& def : {Definition{"Power Limit (PL)", "pl", true}, Definition{"Core Lock", "core_lock", false},
                                Definition{"Memory Lock", "mem_lock", false}, Definition{"Memory Offset", "mem_offset", false},
                                Definition{"Core Offset", "core_offset", false}}) {
    const QString key = QString::fromLatin1(def.key);
    auto* field = new OcParameterField(QString::fromLatin1(def.label), key,
                                       [this, key](std::optional<std::int64_t> value) {
                                         if (value) saved_[key] = *value;
                                       },
                                       def.required, this);
    fields_.push_back(field);
    layout->addWidget(field);
  }
}

const std::vector<QString>& OcParameters::keys() {
  static const std::vector<QString> list = {QStringLiteral("pl"), QStringLiteral("core_lock"), QStringLiteral("mem_lock"),
                                            QStringLiteral("mem_offset"), QStringLiteral("core_offset")};
  return list;
}

bool OcParameters::validate() {
  bool valid = true;
  // The call stands left of &&: the other way round, the first refusal would keep the later fields
  // from being checked.
  for (auto* field : fields_) valid = field->validate() && valid;  // every field shows its message
  return valid;
}

std::map<QString, std::int64_t> OcParameters::save() {
  // Without this a field emptied since the last save would keep its old number. With 250 in pl and
  // the rest empty, the result holds pl = 250 alone.
  saved_.clear();
  for (auto* field : fields_) field->save();
  return saved_;
}
