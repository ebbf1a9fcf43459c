#pragma once
// The rent dialog's templates: the list of saved setups, choosing one (its image, type and
// currency), "Insert template" (every stored value and the ports), "Delete template", and saving
// the form as a template when "Save as Template" is ticked. The current template name is the
// template last chosen or the name last typed, whichever came last; the two buttons show while
// one is set and the box is not ticked.

#include <QObject>
#include <QString>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class AddOrderForm;
class OrderTemplates;

class AddOrderTemplates : public QObject {
  Q_OBJECT
 public:
  // Notices about failed saves and deletions show on `window`.
  AddOrderTemplates(AddOrderForm& form, QWidget* window);
  ~AddOrderTemplates() override;

  std::optional<QString> current() const { return current_; }
  // With "Save as Template" ticked a template needs a name: says so next to the name field.
  // False while the name is missing.
  bool validateName();
  // Saves the values (and the ports) as a template when "Save as Template" is ticked; a failure
  // shows as a notice and does not stop the order. The form may be gone when it returns.
  QCoro::Task<void> saveIfAsked(boost::json::object values);

 private:
  void load();
  void choose(std::optional<QString> name);
  void apply(const QString& name);
  QCoro::Task<void> remove(QString name);
  const boost::json::object* record(const QString& name) const;
  void updateButtons();

  AddOrderForm& form_;
  QWidget* window_;
  std::unique_ptr<OrderTemplates> store_;
  std::vector<boost::json::object> records_;
  std::optional<QString> current_;
};
