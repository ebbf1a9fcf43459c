/*
 * Builds a small form around one price field and turns its text into an optional number.
 * parseLimit() decides both whether "Save" is enabled and what it sends, so the two cannot
 * disagree. A choice leaves through the chosen signal, with no value meaning "clear", and ask()
 * ties that signal to the caller's function.
 */
#include "presentation/screens/alert_limit_dialog.h"

#include "foundation/number_pattern.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

AlertLimitDialog::AlertLimitDialog(const QString& rigId, std::optional<double> current, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("alertLimitDialog"));
  setWindowTitle(QStringLiteral("Alert below"));
  setAccessibleName(windowTitle());
  setMinimumWidth(380);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 12);
  auto* title = new QLabel(windowTitle(), this);
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  title->setFont(titleFont);
  layout->addWidget(title);
  auto* rig = new QLabel(QStringLiteral("Rig ") + rigId, this);
  rig->setObjectName(QStringLiteral("alertLimitRig"));
  rig->setTextFormat(Qt::PlainText);  // the marketplace's rig id, never markup
  rig->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(rig);
  setAccessibleDescription(rig->text());
  layout->addSpacing(8);
  auto* explain = new QLabel(
      QStringLiteral("Tell me when its on-demand or spot price per GPU, as the GPU tab shows it in dollars, falls below:"), this);
  explain->setWordWrap(true);
  layout->addWidget(explain);
  layout->addSpacing(8);

  auto* label = new QLabel(QStringLiteral("Alert below ($ per GPU)"), this);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("alertLimitField"));
  field_->setAccessibleName(label->text());
  field_->setPlaceholderText(QStringLiteral("for example 0.35"));
  if (current) field_->setText(text_forms::NumberPattern(QStringLiteral("#.########")).format(*current));
  label->setBuddy(field_);
  layout->addWidget(label);
  layout->addWidget(field_);
  layout->addSpacing(12);

  auto* buttons = new QHBoxLayout();
  clear_ = new QPushButton(QStringLiteral("Clear"), this);
  clear_->setAccessibleName(clear_->text());
  // There is something to clear only when the rig already has a limit.
  clear_->setEnabled(current.has_value());
  buttons->addWidget(clear_);
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setAccessibleName(cancel_->text());
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setAccessibleName(save_->text());
  save_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);

  const auto follow = [this] { save_->setEnabled(parseLimit(field_->text()).has_value()); };
  // The field was filled before the signal is connected, so the button's first state has to be set
  // by hand.
  follow();
  connect(field_, &QLineEdit::textChanged, this, follow);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(clear_, &QPushButton::clicked, this, [this] {
    // Sent before accept(), so a directly connected listener runs while the dialog still exists.
    Q_EMIT chosen(std::nullopt);
    accept();
  });
  connect(save_, &QPushButton::clicked, this, [this] {
    const std::optional<double> limit = parseLimit(field_->text());
    if (!limit) return;
    Q_EMIT chosen(limit);
    accept();
  });
  field_->setFocus();
}

// Every comma counts as a decimal point, never as a thousands separator: " 0,35 " gives 0.35,
// "1,234" gives 1.234, and "1,234.5" becomes "1.234.5" and is refused. The C locale keeps the
// result independent of the system's language settings.
std::optional<double> AlertLimitDialog::parseLimit(const QString& text) {
  QString plain = text.trimmed();
  plain.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = QLocale::c().toDouble(plain, &ok);
  // The number parser also accepts words such as "inf" and "nan", hence the finite check; zero and
  // negative prices are refused as well.
  if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

AlertLimitDialog* AlertLimitDialog::ask(const QString& rigId, std::optional<double> current, QWidget* parent,
                                        std::function<void(Choice)> done) {
  auto* dialog = new AlertLimitDialog(rigId, current, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The parent is the connection's context: `done` is not called once the parent is destroyed, so
  // what it captures from the parent stays valid. It also means the parent must not be null, or
  // nothing is connected.
  connect(dialog, &AlertLimitDialog::chosen, parent, [done = std::move(done)](Choice choice) { done(choice); });
  dialog->open();
  return dialog;
}
