#pragma once
// The six-digit code check. The sixth digit sends the check; there is no button.

#include <QVariantMap>
#include <QWidget>

class CodeField;
class QToolButton;

class TwoStepAuthScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TwoStepAuthScreen(const QVariantMap& arguments, QWidget* parent = nullptr);
  QString token() const { return token_; }
  CodeField* codeField() const { return code_; }
  QToolButton* backButton() const { return back_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void codeChanged(const QString& text);
  void follow();

  QString token_;
  CodeField* code_ = nullptr;
  QToolButton* back_ = nullptr;
  bool connected_ = false;
};
