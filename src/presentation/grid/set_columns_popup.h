#pragma once
// The set-columns pop-up: every column with a check box; unchecking hides the column. The last
// checked column cannot be unchecked.

#include "presentation/styles/grid_style.h"

#include <QDialog>
#include <vector>

class QTreeWidget;

class SetColumnsPopup : public QDialog {
  Q_OBJECT
 public:
  struct Entry {
    QString field;
    QString title;
    bool visible;
  };
  SetColumnsPopup(const GridConfig& config, std::vector<Entry> entries, QWidget* parent = nullptr);

  QTreeWidget* list() const { return list_; }

 Q_SIGNALS:
  void visibilityChanged(const QString& field, bool visible);

 private:
  void lockLastChecked();

  QTreeWidget* list_;
  bool locking_ = false;
};
