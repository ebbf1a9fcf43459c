#pragma once
// Sign-in with e-mail and password. The e-mail is checked only when "Login" is pressed.

#include <QWidget>

class BrandLineEdit;
class ButtonPrimary;
class QLabel;
class QToolButton;

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LoginScreen(QWidget* parent = nullptr);

  // The message under the e-mail field for `text`, empty when it passes.
  static QString validateEmail(const QString& text);

  BrandLineEdit* emailField() const { return email_; }
  BrandLineEdit* passwordField() const { return password_; }
  ButtonPrimary* loginButton() const { return button_; }
  QLabel* emailError() const { return emailError_; }
  QToolButton* eyeButton() const { return eye_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void submit();
  void follow();
  void togglePassword();

  BrandLineEdit* email_ = nullptr;
  BrandLineEdit* password_ = nullptr;
  QLabel* emailError_ = nullptr;
  QToolButton* eye_ = nullptr;
  ButtonPrimary* button_ = nullptr;
  bool connected_ = false;
};
