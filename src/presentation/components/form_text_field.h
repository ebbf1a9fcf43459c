#pragma once
// A labelled text field of a form, single-line or of up to a few lines, optionally required and
// with a button that fills it with a generated password; its message shows under it. Texts are
// not masked, so a generated one can be read and noted.

#include "presentation/components/form.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

class FormTextField : public QWidget, public FormField {
  Q_OBJECT
 public:
  struct Options {
    bool required = false;
    int lines = 1;           // more than one: a text of up to that many lines
    bool generate = false;   // a button that fills the field with a generated password
  };
  // Says what is wrong with a text, or nothing; runs after the required rule.
  using Validator = std::function<QString(const QString&)>;
  FormTextField(const QString& name, const QString& label, Options options, QWidget* parent = nullptr);

  QString name() const override { return name_; }
  boost::json::value value() const override;
  void setValue(const boost::json::value& value) override;
  bool validate() override;

  void setValidator(Validator validator) { validator_ = std::move(validator); }
  void setHint(const QString& hint);
  QString text() const;
  void setText(const QString& text);
  QString message() const;  // the shown message, empty when none
  QWidget* editor() const;
  QToolButton* generateButton() const { return generate_; }

 Q_SIGNALS:
  void changed();

 private:
  QString name_;
  Options options_;
  Validator validator_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
  QToolButton* generate_ = nullptr;
  QLabel* message_;
};

// A labelled check box of a form: no value until it is first ticked.
class QCheckBox;
class FormCheckField : public QWidget, public FormField {
  Q_OBJECT
 public:
  FormCheckField(const QString& name, const QString& label, QWidget* parent = nullptr);

  QString name() const override { return name_; }
  boost::json::value value() const override;
  void setValue(const boost::json::value& value) override;
  bool validate() override { return true; }
  QCheckBox* box() const { return box_; }

 private:
  QString name_;
  QCheckBox* box_;
  bool touched_ = false;
};
