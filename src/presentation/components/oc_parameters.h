#pragma once
// The five GPU overclocking fields of an order, in their fixed order: "Power Limit (PL)"
// (required), "Core Lock", "Memory Lock", "Memory Offset" and "Core Offset". Both order dialogs
// (changing an order, bidding on many servers) ask for them the same way.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

class OcParameterField;

class OcParameters : public QWidget {
  Q_OBJECT
 public:
  explicit OcParameters(QWidget* parent = nullptr);

  // Checks every field, each showing its message; true when all are accepted.
  bool validate();
  // The entered values by key ("pl", "core_lock", "mem_lock", "mem_offset", "core_offset");
  // an empty optional field gives no key.
  std::map<QString, std::int64_t> save();

  const std::vector<OcParameterField*>& fields() const { return fields_; }
  // The keys in the order the marketplace takes them.
  static const std::vector<QString>& keys();

 private:
  std::vector<OcParameterField*> fields_;
  std::map<QString, std::int64_t> saved_;
};
