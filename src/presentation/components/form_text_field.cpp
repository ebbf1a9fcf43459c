/*
 * Implements the text field and the check box of a form. A text field has one of two editors,
 * picked in the constructor by options_.lines; the other pointer stays null, and the accessors
 * branch on line_. validate() fills and shows the message label, and an edit by the user or
 * setValue() hides it. The check box keeps touched_ to tell unticked from never answered.
 */
#include "presentation/components/form_text_field.h"

#include "foundation/json_text.h"
#include "domain/rules/password.h"
#include "presentation/components/oc_parameter_field.h"
#include "presentation/components/token_field.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

FormTextField::FormTextField(const QString& name, const QString& label, Options options, QWidget* parent)
    : QWidget(parent), name_(name), options_(options) {
  setObjectName(QStringLiteral("field_") + name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* title = new QLabel(label, this);
  title->setTextFormat(Qt::PlainText);
  layout->addWidget(title);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  QWidget* editor = nullptr;
  if (options_.lines > 1) {
    lines_ = new QPlainTextEdit(this);
    lines_->setTabChangesFocus(true);
    const int lineHeight = lines_->fontMetrics().lineSpacing();
    lines_->setFixedHeight(lineHeight * options_.lines + 2 * lines_->frameWidth() + 8);
    // Up to the given number of lines: a line break past them is dropped.
    connect(lines_, &QPlainTextEdit::textChanged, this, [this] {
      // With a limit of 5, seven pasted lines keep the first five. Blocks are split by line
      // breaks, so a long wrapped line still counts as one.
      if (lines_->blockCount() > options_.lines) {
        QStringList kept = lines_->toPlainText().split(QLatin1Char('\n')).mid(0, options_.lines);
        // Without the blocker setPlainText would emit textChanged again from inside this handler;
        // changed() follows once below, after the cut.
        const QSignalBlocker block(lines_);
        lines_->setPlainText(kept.join(QLatin1Char('\n')));
        // setPlainText puts the cursor at the start, which would send further typing there.
        lines_->moveCursor(QTextCursor::End);
      }
      // message_ is set only at the end of the constructor, so no text may be put into the editor
      // before that.
      message_->hide();
      Q_EMIT changed();
    });
    editor = lines_;
  } else {
    line_ = new QLineEdit(this);
    keepSingleLine(line_);
    // textChanged also fires for setText, so changed() reports both. textEdited fires for the
    // user's edits alone, so setText leaves a shown message standing.
    connect(line_, &QLineEdit::textChanged, this, [this] { Q_EMIT changed(); });
    connect(line_, &QLineEdit::textEdited, this, [this] { message_->hide(); });
    editor = line_;
  }
  editor->setAccessibleName(label);
  title->setBuddy(editor);
  row->addWidget(editor, 1);
  if (options_.generate) {
    generate_ = new QToolButton(this);
    generate_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    generate_->setToolTip(QStringLiteral("Generate"));
    generate_->setAccessibleName(QStringLiteral("Generate ") + label);
    // Reached by Tab but not focused by a click, so a press leaves the focus in the editor.
    generate_->setFocusPolicy(Qt::TabFocus);
    row->addWidget(generate_, 0, Qt::AlignTop);
  }
  layout->addLayout(row);
  message_ = makeFieldMessage(this);
  layout->addWidget(message_);
}

QWidget* FormTextField::editor() const { return line_ ? static_cast<QWidget*>(line_) : lines_; }

void FormTextField::setHint(const QString& hint) {
  if (line_) line_->setPlaceholderText(hint);
  else lines_->setPlaceholderText(hint);
}

QString FormTextField::text() const { return line_ ? line_->text() : lines_->toPlainText(); }

void FormTextField::setText(const QString& text) {
  if (line_) line_->setText(text);
  else lines_->setPlainText(text);
}

boost::json::value FormTextField::value() const {
  const QString t = text();
  if (t.isEmpty()) return nullptr;
  return boost::json::string(t.toStdString());
}

void FormTextField::setValue(const boost::json::value& value) {
  setText(value.is_string() ? json_text::toQString(value.get_string()) : QString());
  message_->hide();
}

QString FormTextField::message() const { return message_->isVisible() || !message_->text().isEmpty() ? message_->text() : QString(); }

bool FormTextField::validate() {
  // Trimmed for this test only: spaces alone count as empty, while the validator and value() get
  // the text as typed.
  const bool empty = text().trimmed().isEmpty();
  QString message = options_.required && empty ? QStringLiteral("This field cannot be empty.") : QString();
  if (message.isEmpty() && validator_) message = validator_(text());
  message_->setText(message);
  message_->setVisible(!message.isEmpty());
  return message.isEmpty();
}

FormCheckField::FormCheckField(const QString& name, const QString& label, QWidget* parent) : QWidget(parent), name_(name) {
  setObjectName(QStringLiteral("field_") + name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  box_ = new QCheckBox(label, this);
  box_->setAccessibleName(label);
  layout->addWidget(box_);
  // Unticking fires this too, so a box ticked and then cleared gives false, not null.
  connect(box_, &QCheckBox::toggled, this, [this] { touched_ = true; });
}

boost::json::value FormCheckField::value() const {
  if (!touched_) return nullptr;
  return box_->isChecked();
}

void FormCheckField::setValue(const boost::json::value& value) {
  const QSignalBlocker block(box_);
  // With signals blocked the toggled handler does not run, so touched_ is set here: false counts
  // as an answer, while null or a text makes the box unanswered again.
  touched_ = value.is_bool();
  box_->setChecked(value.is_bool() && value.get_bool());
}
