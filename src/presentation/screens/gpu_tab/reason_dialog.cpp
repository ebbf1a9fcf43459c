#include "presentation/screens/gpu_tab/reason_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

ReasonDialog::ReasonDialog(const QString& listName, const QString& rigId, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("reasonDialog"));
  setWindowTitle(QStringLiteral("Add to ") + listName);
  setAccessibleName(windowTitle());
  setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 12);
  auto* title = new QLabel(windowTitle(), this);
  title->setObjectName(QStringLiteral("reasonDialogTitle"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  title->setFont(titleFont);
  layout->addWidget(title);
  // Which rig is being added, so a menu opened on the wrong row is caught here.
  rig_ = new QLabel(QStringLiteral("Rig ") + rigId, this);
  rig_->setObjectName(QStringLiteral("reasonDialogRig"));
  rig_->setTextFormat(Qt::PlainText);  // the marketplace's rig id, never markup
  rig_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(rig_);
  setAccessibleDescription(rig_->text());
  layout->addSpacing(12);

  auto* label = new QLabel(QStringLiteral("Reason"), this);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("reasonField"));
  field_->setPlaceholderText(QStringLiteral("Enter the reason for adding"));
  field_->setAccessibleName(QStringLiteral("Reason"));
  label->setBuddy(field_);
  layout->addWidget(label);
  layout->addWidget(field_);
  layout->addSpacing(12);

  // "Cancel" before "Add", whatever the platform's own button order.
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  add_ = new QPushButton(QStringLiteral("Add"), this);
  buttons->addWidget(cancel_);
  buttons->addWidget(add_);
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  add_->setAccessibleName(QStringLiteral("Add"));
  add_->setDefault(true);
  layout->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(add_, &QPushButton::clicked, this, [this] {
    result_ = field_->text();
    accept();
  });
  field_->setFocus();
  // A click anywhere else in the program closes the dialog with nothing.
  qApp->installEventFilter(this);
}

ReasonDialog::~ReasonDialog() { qApp->removeEventFilter(this); }

bool ReasonDialog::eventFilter(QObject* watched, QEvent* event) {
  // Modal by hand: the toolkit's own modality would swallow the outside click before anyone
  // could see it, so input to the rest of the program is held back here instead.
  if (!isVisible()) return QDialog::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() == this) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      QTimer::singleShot(0, this, &QDialog::reject);
      return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
      return true;
    default:
      return QDialog::eventFilter(watched, event);
  }
}

ReasonDialog* ReasonDialog::ask(const QString& listName, const QString& rigId, QWidget* parent,
                                std::function<void(std::optional<QString>)> done) {
  auto* dialog = new ReasonDialog(listName, rigId, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int) {
    if (done) done(dialog->result());
  });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  dialog->field_->setFocus();
  return dialog;
}
