/*
 * Shows one of two screens according to the sign-in flag. The first show under a MyApp subscribes
 * to the state and builds the content; each later change of the flag replaces it.
 */
#include "shell/root_route_view.h"

#include "app/blocs/app_bloc.h"
#include "shell/my_app.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/login_screen.h"

#include <QVBoxLayout>

RootRouteView::RootRouteView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void RootRouteView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Still empty until follow() has found a root, so later shows don't connect twice.
  if (!shownAuthenticated_) {
    // The root is only known once this view is placed under it.
    if (auto* app = MyApp::of(this)) connect(&app->appBloc(), &AppBloc::stateChanged, this, &RootRouteView::follow);
    follow();
  }
}

void RootRouteView::follow() {
  auto* app = MyApp::of(this);
  if (!app) return;
  const bool authenticated = app->appBloc().state().isAuthenticated;
  // State changes that leave the flag alone keep the current screen and its input.
  if (shownAuthenticated_ == authenticated) return;
  shownAuthenticated_ = authenticated;
  if (content_) {
    layout()->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = authenticated ? static_cast<QWidget*>(new HomeScreen(this)) : static_cast<QWidget*>(new LoginScreen(this));
  layout()->addWidget(content_);
  content_->show();
}
