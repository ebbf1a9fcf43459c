#pragma once
// A labelled list of a form: one of its items (shown by label, kept by value) or none; choosing
// one, by hand or by setValue, runs the change handling with the value.

#include "presentation/components/form.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;

class FormChoiceField : public QWidget, public FormField {
  Q_OBJECT
 public:
  using Items = std::vector<std::pair<QString, QString>>;  // label, value
  using OnChanged = std::function<void(std::optional<QString>)>;

  FormChoiceField(const QString& name, const QString& label, Items items, bool required, QWidget* parent = nullptr);

  QString name() const override { return name_; }
  boost::json::value value() const override;
  void setValue(const boost::json::value& value) override;
  bool validate() override;

  void setItems(Items items);
  void setOnChanged(OnChanged onChanged) { onChanged_ = std::move(onChanged); }
  std::optional<QString> current() const;
  // Chooses the item of that value (none when no item has it) and runs the change handling.
  void choose(std::optional<QString> value);
  // Shows the item without running the change handling (a preselected item).
  void preselect(const QString& value);
  QComboBox* box() const { return box_; }
  QString message() const;

 private:
  QString name_;
  bool required_;
  Items items_;
  QComboBox* box_;
  QLabel* message_;
  OnChanged onChanged_;
};
