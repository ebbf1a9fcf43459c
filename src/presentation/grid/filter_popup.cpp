/*
 * Edits a list of filter conditions through a table, where condition i in conditions_ always
 * belongs to table row i. Adding, removing and clearing change the list and the table together and
 * then call changed(), which emits the whole list. The widgets of a row write straight into their
 * condition and report in the same way. The constructor fills the table through rebuild(), which
 * emits nothing, so a listener hears only of later changes.
 */
#include "presentation/grid/filter_popup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order in which the kinds are offered. Each combo box item carries its enum value as data, so
// reordering this list does not change what a choice means.
constexpr FilterType kKinds[] = {FilterType::Contains,    FilterType::Equals,   FilterType::StartsWith,
                                 FilterType::EndsWith,    FilterType::GreaterThan, FilterType::GreaterThanOrEqualTo,
                                 FilterType::LessThan,    FilterType::LessThanOrEqualTo};

}  // namespace

QString FilterPopup::kindText(const GridTexts& t, FilterType type) {
  switch (type) {
    case FilterType::Contains: return t.filterContains;
    case FilterType::Equals: return t.filterEquals;
    case FilterType::StartsWith: return t.filterStartsWith;
    case FilterType::EndsWith: return t.filterEndsWith;
    case FilterType::GreaterThan: return t.filterGreaterThan;
    case FilterType::GreaterThanOrEqualTo: return t.filterGreaterThanOrEqualTo;
    case FilterType::LessThan: return t.filterLessThan;
    case FilterType::LessThanOrEqualTo: return t.filterLessThanOrEqualTo;
  }
  // Reached only by a value outside the enumerators, for example one cast from an integer.
  return t.filterContains;
}

FilterPopup::FilterPopup(const GridConfig& config, std::vector<std::pair<QString, QString>> columns,
                         std::vector<GridFilterCondition> conditions, QWidget* parent)
    : QDialog(parent), config_(config), columns_(std::move(columns)), conditions_(std::move(conditions)) {
  setWindowTitle(config_.texts.setFilter);
  setAccessibleName(config_.texts.setFilter);
  setObjectName(QStringLiteral("gridFilterPopup"));
  resize(640, 360);

  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels({config_.texts.filterColumn, config_.texts.filterType, config_.texts.filterValue});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  // The vertical header is hidden, but its section size still sets the row height.
  table_->verticalHeader()->setDefaultSectionSize(config_.rowHeight + 8);

  auto* add = new QPushButton(QStringLiteral("Add"), this);
  auto* clear = new QPushButton(QStringLiteral("Clear"), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  add->setObjectName(QStringLiteral("gridFilterAdd"));
  clear->setObjectName(QStringLiteral("gridFilterClear"));
  connect(add, &QPushButton::clicked, this, [this] {
    addCondition({GridFilterCondition::kAllColumns, FilterType::Contains, QString()});
  });
  connect(clear, &QPushButton::clicked, this, &FilterPopup::clearConditions);
  // Closing has nothing left to apply, since each change was emitted when it was made.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(buttons);
  rebuild();
}

void FilterPopup::rebuild() {
  // The rows must exist before addRowWidgets() runs, because it places widgets into cells of an
  // existing row.
  table_->setRowCount(static_cast<int>(conditions_.size()));
  for (int row = 0; row < static_cast<int>(conditions_.size()); ++row) addRowWidgets(row);
}

void FilterPopup::addRowWidgets(int row) {
  // This reference serves only while the row is built. The handlers below index conditions_
  // afresh, because a later addition may move the vector's storage.
  const auto& condition = conditions_[static_cast<std::size_t>(row)];
  auto* column = new QComboBox;
  column->setAccessibleName(config_.texts.filterColumn);
  column->addItem(config_.texts.filterAllColumns, GridFilterCondition::kAllColumns);
  for (const auto& [field, title] : columns_) column->addItem(title, field);
  int at = column->findData(condition.column);
  if (at < 0) {
    // A condition on a field the grid does not show is kept as it is.
    column->addItem(condition.column, condition.column);
    at = column->count() - 1;
  }
  // Set before the signal is connected, so showing the stored choice is not reported as a change.
  // The same goes for the kind below.
  column->setCurrentIndex(at);

  auto* kind = new QComboBox;
  kind->setAccessibleName(config_.texts.filterType);
  for (const auto type : kKinds) kind->addItem(kindText(config_.texts, type), static_cast<int>(type));
  kind->setCurrentIndex(kind->findData(static_cast<int>(condition.type)));

  auto* value = new QLineEdit(condition.value);
  value->setAccessibleName(config_.texts.filterValue);

  auto* remove = new QPushButton(QStringLiteral("Remove"));
  remove->setAccessibleName(QStringLiteral("Remove"));

  auto* valueCell = new QWidget;
  auto* valueLayout = new QHBoxLayout(valueCell);
  valueLayout->setContentsMargins(0, 0, 0, 0);
  valueLayout->addWidget(value, 1);
  valueLayout->addWidget(remove);

  // The table takes ownership of the widgets here; until then they have no parent. The column
  // combo box in cell 0 also serves as the row's identity for rowOf.
  table_->setCellWidget(row, 0, column);
  table_->setCellWidget(row, 1, kind);
  table_->setCellWidget(row, 2, valueCell);

  // Rows are found by widget rather than by number, since removing shifts them.
  auto rowOf = [this, column] {
    // With three rows, removing row 0 makes the widgets built for row 2 answer 1, which is where
    // their condition has moved in conditions_.
    for (int r = 0; r < table_->rowCount(); ++r)
      if (table_->cellWidget(r, 0) == column) return r;
    return -1;
  };
  connect(column, &QComboBox::currentIndexChanged, this, [this, rowOf, column] {
    const int r = rowOf();
    if (r < 0) return;
    // The item data is the field, not the title on display; for the first item it is kAllColumns.
    conditions_[static_cast<std::size_t>(r)].column = column->currentData().toString();
    changed();
  });
  connect(kind, &QComboBox::currentIndexChanged, this, [this, rowOf, kind] {
    const int r = rowOf();
    if (r < 0) return;
    conditions_[static_cast<std::size_t>(r)].type = static_cast<FilterType>(kind->currentData().toInt());
    changed();
  });
  // textEdited fires for the user's typing only, not when code sets the text. Each keystroke is
  // reported.
  connect(value, &QLineEdit::textEdited, this, [this, rowOf](const QString& text) {
    const int r = rowOf();
    if (r < 0) return;
    conditions_[static_cast<std::size_t>(r)].value = text;
    changed();
  });
  connect(remove, &QPushButton::clicked, this, [this, rowOf] { removeCondition(rowOf()); });
}

void FilterPopup::addCondition(const GridFilterCondition& condition) {
  // The condition goes in first and the table row second, since addRowWidgets() reads the one and
  // fills the other.
  conditions_.push_back(condition);
  table_->setRowCount(static_cast<int>(conditions_.size()));
  addRowWidgets(static_cast<int>(conditions_.size()) - 1);
  changed();
}

void FilterPopup::removeCondition(int row) {
  // Also absorbs the -1 that rowOf gives when its widget is no longer in the table.
  if (row < 0 || row >= static_cast<int>(conditions_.size())) return;
  // The list and the table lose the same row before changed() runs, so the later rows stay paired
  // when listeners are called.
  conditions_.erase(conditions_.begin() + row);
  table_->removeRow(row);
  changed();
}

void FilterPopup::clearConditions() {
  conditions_.clear();
  table_->setRowCount(0);
  changed();
}

void FilterPopup::changed() { Q_EMIT conditionsChanged(conditions_); }
