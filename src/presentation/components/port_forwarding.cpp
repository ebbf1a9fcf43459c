/*
 * Edits a list of port entries: redraw() turns ports_ into one row of controls per entry, the
 * controls write back into ports_ by index, and report() hands the whole list to the callback.
 * rows_ and ports_ must keep the same length and order, so adding and deleting change ports_
 * first, then redraw, then report. Typing or picking a type changes the entry without a redraw, so
 * the field keeps its focus.
 */
#include "presentation/components/port_forwarding.h"

#include "presentation/components/oc_parameter_field.h"
#include "presentation/components/token_field.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// ports_ is declared before given_, so it is initialised first and copies the list before the move
// empties the parameter.
PortForwarding::PortForwarding(PortList ports, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), ports_(ports), given_(std::move(ports)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("portForwarding"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* heading = new QLabel(QStringLiteral("Port Forwarding"), this);
  heading->setObjectName(QStringLiteral("sectionHeading"));
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(4);
  layout->addLayout(rowsLayout_);
  add_ = new QPushButton(QStringLiteral("Add Port"), this);
  add_->setAccessibleName(QStringLiteral("Add Port"));
  add_->setAutoDefault(false);
  layout->addWidget(add_, 0, Qt::AlignLeft);
  layout->addStretch(1);
  connect(add_, &QPushButton::clicked, this, [this] {
    ports_.push_back({QString(), QStringLiteral("tcp")});
    redraw();
    report();
    // redraw() has rebuilt rows_ by now, so the last row belongs to the entry just added.
    rows_.back().port->setFocus();
  });
  redraw();
}

void PortForwarding::setPorts(const PortList& ports) {
  // The test is against the list given last, not the edited one. Given port 80 and edited to 8080,
  // a second call with 80 returns here and 8080 stays.
  if (ports == given_) return;
  given_ = ports;
  ports_ = ports;
  redraw();
}

void PortForwarding::report() {
  if (onChanged_) onChanged_(ports_);
}

void PortForwarding::redraw() {
  // Out of sight at once; deleted later, as the click that got here may come from inside a row.
  for (const Row& row : rows_) {
    rowsLayout_->removeWidget(row.widget);
    row.widget->hide();
    row.widget->deleteLater();
  }
  rows_.clear();
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    auto* widget = new QWidget(this);
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    auto* portTitle = new QLabel(QStringLiteral("Port"), widget);
    auto* typeTitle = new QLabel(QStringLiteral("Type"), widget);
    auto* port = new QLineEdit(ports_[i].port, widget);
    port->setAccessibleName(QStringLiteral("Port"));
    port->setInputMethodHints(Qt::ImhDigitsOnly);
    keepSingleLine(port);
    portTitle->setBuddy(port);
    auto* type = new QComboBox(widget);
    type->setAccessibleName(QStringLiteral("Type"));
    type->addItem(QStringLiteral("TCP"), QStringLiteral("tcp"));
    type->addItem(QStringLiteral("HTTP"), QStringLiteral("http"));
    // findData gives -1 for a type that is neither tcp nor http; the box then shows no choice and
    // validate() reads it as an empty type.
    type->setCurrentIndex(type->findData(ports_[i].type));
    typeTitle->setBuddy(type);
    auto* remove = new QToolButton(widget);
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    remove->setToolTip(QStringLiteral("Delete port"));
    remove->setAccessibleName(QStringLiteral("Delete port"));
    remove->setFocusPolicy(Qt::TabFocus);
    auto* portMessage = makeFieldMessage(widget);
    auto* typeMessage = makeFieldMessage(widget);
    grid->addWidget(portTitle, 0, 0);
    grid->addWidget(typeTitle, 0, 1);
    grid->addWidget(port, 1, 0);
    grid->addWidget(type, 1, 1);
    grid->addWidget(remove, 1, 2);
    grid->addWidget(portMessage, 2, 0);
    grid->addWidget(typeMessage, 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    rowsLayout_->addWidget(widget);
    rows_.push_back({widget, port, type, remove, portMessage, typeMessage});
    // Entries are found by their row when they change: rows are redrawn after every add or delete.
    connect(port, &QLineEdit::textEdited, this, [this, i, portMessage](const QString& text) {
      ports_[i].port = text;
      portMessage->hide();
      report();
    });
    // activated fires for the user's choice only, so setting the index above reports nothing.
    connect(type, &QComboBox::activated, this, [this, i, type] {
      ports_[i].type = type->currentData().toString();
      report();
    });
    connect(remove, &QToolButton::clicked, this, [this, i] {
      // With three entries, deleting index 1 moves the third down to 1; redraw() then builds
      // buttons that hold the new indices.
      ports_.erase(ports_.begin() + static_cast<std::ptrdiff_t>(i));
      redraw();
      report();
    });
  }
  // Tab goes along the rows in order, then to "Add Port".
  const QList<QWidget*> order = focusOrder();
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

QList<QWidget*> PortForwarding::focusOrder() const {
  QList<QWidget*> order;
  for (const Row& row : rows_) order << row.port << row.type << row.remove;
  order << add_;
  return order;
}

// Empty text gets its own message before parsing. 1 and 65535 pass; 0, 65536 and 80a are refused.
QString PortForwarding::portMessageFor(const QString& port) {
  if (port.isEmpty()) return QStringLiteral("Port is required");
  bool ok = false;
  const int number = port.toInt(&ok);
  if (!ok || number < 1 || number > 65535) return QStringLiteral("Invalid port number");
  return {};
}

// The count covers the whole list, so with two HTTP entries and one TCP both HTTP rows get the
// message and the TCP row gets none.
QString PortForwarding::typeMessageFor(const QString& type, const PortList& ports) {
  if (type.isEmpty()) return QStringLiteral("Type is required");
  if (type == QLatin1String("http") &&
      std::count_if(ports.begin(), ports.end(), [](const PortEntry& e) { return e.type == QLatin1String("http"); }) > 1)
    return QStringLiteral("Only one HTTP port is allowed");
  return {};
}

// Checking goes on after a row fails, so the messages of all rows appear at once. An empty list is
// valid.
bool PortForwarding::validate() {
  bool valid = true;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const QString portProblem = portMessageFor(rows_[i].port->text());
    const QString type = rows_[i].type->currentIndex() < 0 ? QString() : rows_[i].type->currentData().toString();
    const QString typeProblem = typeMessageFor(type, ports_);
    for (const auto& [label, text] : {std::pair{rows_[i].portMessage, portProblem}, std::pair{rows_[i].typeMessage, typeProblem}}) {
      label->setText(text);
      label->setVisible(!text.isEmpty());
    }
    valid = valid && portProblem.isEmpty() && typeProblem.isEmpty();
  }
  return valid;
}

QString PortForwarding::portMessage(int row) const {
  // at() throws std::out_of_range for a row that does not exist; a negative row becomes a huge
  // index and throws too.
  const QLabel* label = rows_.at(std::size_t(row)).portMessage;
  // isHidden() looks at the label's own flag, so a message counts even while the whole editor is
  // off screen.
  return label->isHidden() ? QString() : label->text();
}

QString PortForwarding::typeMessage(int row) const {
  const QLabel* label = rows_.at(std::size_t(row)).typeMessage;
  return label->isHidden() ? QString() : label->text();
}
