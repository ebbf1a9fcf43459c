/*
 * Builds the sign-in card and ties it to the authentication bloc. submit() checks the e-mail and
 * hands the bloc an event with the address and password, without waiting for an answer. The
 * outcome comes back through stateChanged to follow(), which sets the button's loading look and,
 * while the screen is visible, opens the next route or shows a notice. The bloc is reached through
 * AppScope, which is first looked up when the screen is shown.
 */
#include "presentation/screens/login_screen.h"

#include "app/blocs/auth_screen_bloc.h"
#include "presentation/app_scope.h"
#include "presentation/navigation/router.h"
#include "presentation/components/brand_line_edit.h"
#include "presentation/components/rounded_panel.h"
#include "presentation/elements/buttons/button_primary.h"
#include "presentation/elements/icons.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSvgWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(style.css());
  return label;
}

}  // namespace

QString LoginScreen::validateEmail(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("Email is required");
  static const QRegularExpression rule(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  if (!rule.match(text).hasMatch()) return QStringLiteral("Enter a valid email");
  return {};
}

LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("loginScreen"));
  setAutoFillBackground(true);
  QPalette bg = palette();
  // The window colour is painted only because the background is set to fill itself above; both are
  // needed for the black page.
  bg.setColor(QPalette::Window, Qt::black);
  setPalette(bg);

  auto* card = new RoundedPanel(QColor(0x15, 0x14, 0x1A), 32, this);
  card->setObjectName(QStringLiteral("loginCard"));
  card->setFixedWidth(440);
  auto* form = new QVBoxLayout(card);
  form->setContentsMargins(24, 24, 24, 24);
  form->setSpacing(0);

  auto* logo = new QSvgWidget(QStringLiteral(":/assets/images/logo.svg"), card);
  logo->setFixedSize(58, 58);
  logo->setAccessibleName(QStringLiteral("brimvale"));
  form->addWidget(logo, 0, Qt::AlignLeft);
  form->addSpacing(8);
  auto* heading = styledLabel(QStringLiteral("Login"), ThemeTextStyle::textH4(), card);
  heading->setAccessibleName(QStringLiteral("Login"));
  form->addWidget(heading);
  form->addSpacing(32);

  auto* emailLabel = styledLabel(QStringLiteral("Email"), ThemeTextStyle::textB4(), card);
  form->addWidget(emailLabel);
  form->addSpacing(4);
  email_ = new BrandLineEdit(QStringLiteral("Email"), card);
  emailLabel->setBuddy(email_);
  form->addWidget(email_);
  emailError_ = new QLabel(card);
  // The colour follows the style's own css, so it wins over a colour set there.
  emailError_->setStyleSheet(ThemeTextStyle::textB4().css() + QStringLiteral("color: #F63737;"));
  emailError_->setVisible(false);
  form->addWidget(emailError_);
  form->addSpacing(32);

  auto* passwordLabel = styledLabel(QStringLiteral("Password"), ThemeTextStyle::textB4(), card);
  form->addWidget(passwordLabel);
  form->addSpacing(4);
  password_ = new BrandLineEdit(QStringLiteral("Password"), card);
  password_->setEchoMode(QLineEdit::Password);
  passwordLabel->setBuddy(password_);
  eye_ = new QToolButton(password_);
  eye_->setCursor(Qt::PointingHandCursor);
  eye_->setAutoRaise(true);
  eye_->setIconSize(QSize(22, 22));
  eye_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  // The layout sits on the line edit itself, which puts the eye button inside the field at its
  // right end.
  auto* passwordRow = new QHBoxLayout(password_);
  passwordRow->setContentsMargins(0, 0, 8, 0);
  passwordRow->addStretch(1);
  passwordRow->addWidget(eye_);
  // The right margin of 36 covers the icon's 22 and the layout's 8 pixels, so typed text doesn't
  // run under the eye.
  password_->setTextMargins(12, 0, 36, 0);
  connect(eye_, &QToolButton::clicked, this, &LoginScreen::togglePassword);
  form->addWidget(password_);
  form->addSpacing(32);
  // The first call goes from hidden to shown and the second back again, so the field ends masked
  // with the matching icon and tooltip.
  togglePassword();  // sets the eye for the hidden state
  togglePassword();

  button_ = new ButtonPrimary(QStringLiteral("Login"), card);
  form->addWidget(button_);
  connect(button_, &ButtonPrimary::clicked, this, &LoginScreen::submit);
  connect(email_, &QLineEdit::returnPressed, this, &LoginScreen::submit);
  connect(password_, &QLineEdit::returnPressed, this, &LoginScreen::submit);

  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  outer->addWidget(card, 0, Qt::AlignHCenter);
  outer->addStretch(1);
}

void LoginScreen::togglePassword() {
  // Read before the mode changes, so `nowHidden` is its opposite: a masked field becomes readable
  // and the button then offers to hide it.
  const bool hidden = password_->echoMode() == QLineEdit::Password;
  password_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
  const bool nowHidden = !hidden;
  // Open eye while the text is hidden, crossed-out eye while it is shown.
  eye_->setIcon(nowHidden ? icons::eye(QColor(255, 255, 255, 153)) : icons::eyeOff(QColor(255, 255, 255, 153)));
  const QString action = nowHidden ? QStringLiteral("Show password") : QStringLiteral("Hide password");
  eye_->setToolTip(action);
  eye_->setAccessibleName(action);
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Connects once; without the flag each new show would add a connection and follow() would run
  // several times for one change. If no AppScope is found the flag stays false and the next show
  // tries again.
  if (!connected_) {
    if (auto* app = AppScope::of(this)) {
      connected_ = true;
      connect(&app->authScreenBloc(), &AuthScreenBloc::stateChanged, this, &LoginScreen::follow);
      // Only the look follows the current state; navigation and notices answer changes.
      button_->setLoading(std::holds_alternative<SignInWithEmailAndPasswordStarted>(app->authScreenBloc().state()));
    }
  }
  // Waits for the next turn of the event loop, when the show has been handled. With `email_` as
  // the context the call is dropped if the field is destroyed first.
  QTimer::singleShot(0, email_, [this] { email_->setFocus(Qt::OtherFocusReason); });
}

void LoginScreen::submit() {
  const QString message = validateEmail(email_->text());
  // Set on every attempt, so an address that now passes also clears the mark and text of the
  // attempt before.
  email_->setError(!message.isEmpty());
  emailError_->setText(message);
  emailError_->setVisible(!message.isEmpty());
  if (!message.isEmpty()) return;
  auto* app = AppScope::of(this);
  if (!app) return;
  // The password goes as typed, since spaces can be part of it.
  app->authScreenBloc().add(SignInWithEmailAndPassword{email_->text().trimmed(), password_->text()});
}

void LoginScreen::follow() {
  auto* app = AppScope::of(this);
  if (!app) return;
  // The state holds one alternative at a time, so at most one branch below applies; in any state
  // but the started one the button leaves its loading look.
  const AuthState& state = app->authScreenBloc().state();
  button_->setLoading(std::holds_alternative<SignInWithEmailAndPasswordStarted>(state));
  // Only the screen on show reacts; a sign-in screen under another route stays quiet.
  if (!isVisible()) return;
  auto* router = Router::of(this);
  if (std::holds_alternative<SignInWithEmailAndPasswordDone>(state)) {
    if (router) router->pushReplacementNamed(QStringLiteral("/"));
  } else if (const auto* required = std::get_if<VerifyTwoFactorCodeRequired>(&state)) {
    // The token from the state travels with the route as its argument, as the next screen doesn't
    // get it from here in another way.
    if (router) router->pushReplacementNamed(QStringLiteral("/mfa"), {{QStringLiteral("token"), required->token}});
  } else if (const auto* failed = std::get_if<SignInWithEmailAndPasswordFailed>(&state)) {
    NotificationSnackbar::show(this, failed->message);
  }
}
