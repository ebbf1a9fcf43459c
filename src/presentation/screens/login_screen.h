#pragma once

#include <QWidget>

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LoginScreen(QWidget* parent = nullptr);
};
