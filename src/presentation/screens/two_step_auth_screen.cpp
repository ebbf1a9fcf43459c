#include "presentation/screens/two_step_auth_screen.h"

#include "app/blocs/auth_screen_bloc.h"
#include "presentation/app_scope.h"
#include "presentation/navigation/router.h"
#include "presentation/components/code_field.h"
#include "presentation/elements/icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TwoStepAuthScreen::TwoStepAuthScreen(const QVariantMap& arguments, QWidget* parent)
    : QWidget(parent), token_(arguments.value(QStringLiteral("token")).toString()) {
  setObjectName(QStringLiteral("twoStepAuthScreen"));
  setAutoFillBackground(true);
  QPalette bg = palette();
  bg.setColor(QPalette::Window, Qt::black);
  setPalette(bg);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(8, 12, 16, 12);
  headerRow->setSpacing(16);
  back_ = new QToolButton(header);
  back_->setIcon(icons::backArrow(Qt::white));
  back_->setIconSize(QSize(24, 24));
  back_->setAutoRaise(true);
  back_->setToolTip(QStringLiteral("Back"));
  back_->setAccessibleName(QStringLiteral("Back"));
  back_->setCursor(Qt::PointingHandCursor);
  back_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 8px; }"));
  headerRow->addWidget(back_, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  auto* heading = new QLabel(QStringLiteral("2-step authentication"), header);
  heading->setStyleSheet(ThemeTextStyle::textH5().css());
  auto* second = new QLabel(QStringLiteral("Enter code from your app"), header);
  second->setStyleSheet(ThemeTextStyle::textB4().css());
  titles->addWidget(heading);
  titles->addWidget(second);
  headerRow->addLayout(titles, 1);

  code_ = new CodeField(this);
  second->setBuddy(code_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header);
  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 133, 20, 133);
  body->addWidget(code_);
  body->addStretch(1);
  layout->addLayout(body, 1);

  connect(code_, &QLineEdit::textChanged, this, &TwoStepAuthScreen::codeChanged);
  connect(back_, &QToolButton::clicked, this, [this] {
    if (auto* router = Router::of(this)) router->pushNamedAndRemoveAll(QStringLiteral("/login"));
  });
}

void TwoStepAuthScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!connected_) {
    if (auto* app = AppScope::of(this)) {
      connected_ = true;
      connect(&app->authScreenBloc(), &AuthScreenBloc::stateChanged, this, &TwoStepAuthScreen::follow);
      // Only the look follows the current state; navigation answers changes.
      code_->setError(std::holds_alternative<VerifyTwoFactorCodeFailed>(app->authScreenBloc().state()));
    }
  }
  QTimer::singleShot(0, code_, [this] { code_->setFocus(Qt::OtherFocusReason); });
}

void TwoStepAuthScreen::codeChanged(const QString& text) {
  if (text.size() != CodeField::kLength) return;
  bool ok = false;
  const qint64 code = text.toLongLong(&ok);  // leading zeros are not sent: 012345 is 12345
  if (!ok) return;
  if (auto* app = AppScope::of(this)) app->authScreenBloc().add(VerifyTwoFactorCode{token_, code});
}

void TwoStepAuthScreen::follow() {
  auto* app = AppScope::of(this);
  if (!app) return;
  const AuthState& state = app->authScreenBloc().state();
  code_->setError(std::holds_alternative<VerifyTwoFactorCodeFailed>(state));
  if (std::holds_alternative<VerifyTwoFactorCodeDone>(state) && isVisible()) {
    if (auto* router = Router::of(this)) router->pushReplacementNamed(QStringLiteral("/"));
  }
}
