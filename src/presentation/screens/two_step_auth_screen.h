#pragma once

#include <QVariantMap>
#include <QWidget>

class TwoStepAuthScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TwoStepAuthScreen(const QVariantMap& arguments, QWidget* parent = nullptr);
  QString token() const { return token_; }

 private:
  QString token_;
};
