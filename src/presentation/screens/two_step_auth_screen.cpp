#include "presentation/screens/two_step_auth_screen.h"

#include <QLabel>
#include <QVBoxLayout>

TwoStepAuthScreen::TwoStepAuthScreen(const QVariantMap& arguments, QWidget* parent)
    : QWidget(parent), token_(arguments.value(QStringLiteral("token")).toString()) {
  setObjectName(QStringLiteral("twoStepAuthScreen"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("2-step authentication"), this);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
}
