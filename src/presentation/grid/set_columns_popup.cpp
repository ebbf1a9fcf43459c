/*
 * Lists the grid's columns with check boxes and reports each tick or untick by the column's field
 * name. After every change the list is checked again, so that the last ticked column is locked and
 * freed once another one is ticked. The pop-up changes no grid itself; a receiver of the signal
 * does that.
 */
#include "presentation/grid/set_columns_popup.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

SetColumnsPopup::SetColumnsPopup(const GridConfig& config, std::vector<Entry> entries, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(config.texts.setColumns);
  setAccessibleName(config.texts.setColumns);
  setObjectName(QStringLiteral("gridSetColumnsPopup"));
  resize(360, 480);
  list_ = new QTreeWidget(this);
  list_->setColumnCount(1);
  list_->setHeaderLabels({config.texts.setColumnsTitle});
  list_->setRootIsDecorated(false);
  list_->setAccessibleName(config.texts.setColumnsTitle);
  for (const auto& e : entries) {
    auto* item = new QTreeWidgetItem(list_, {e.title});
    // The field travels with the item, because the title is only for display and the signal needs
    // the field.
    item->setData(0, Qt::UserRole, e.field);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(0, e.visible ? Qt::Checked : Qt::Unchecked);
  }
  // Called before the connection below, so filling the list and the first lock send no signals.
  lockLastChecked();
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    // Changing an item's flags or tooltip raises itemChanged too. Without this test, locking would
    // call itself again and report visibility changes nobody made.
    if (locking_) return;
    Q_EMIT visibilityChanged(item->data(0, Qt::UserRole).toString(), item->checkState(0) == Qt::Checked);
    lockLastChecked();
  });
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(close, 0, Qt::AlignRight);
}

void SetColumnsPopup::lockLastChecked() {
  // The grid keeps at least one column: the last ticked one cannot be unticked.
  int checked = 0;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) checked += list_->topLevelItem(i)->checkState(0) == Qt::Checked;
  locking_ = true;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    auto* item = list_->topLevelItem(i);
    // With ticks on A and B, unticking B leaves checked = 1 and locks A; ticking B again makes it
    // 2 and frees A.
    const bool locked = checked <= 1 && item->checkState(0) == Qt::Checked;
    const Qt::ItemFlags flags = locked ? Qt::ItemIsSelectable : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
    if (item->flags() != flags) item->setFlags(flags);
    item->setToolTip(0, locked ? QStringLiteral("At least one column stays visible") : QString());
  }
  locking_ = false;
}
