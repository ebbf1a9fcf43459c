#pragma once
// Route "/": the home screen while signed in, the sign-in screen otherwise, swapped in place
// whenever the sign-in flag changes.

#include <QWidget>
#include <optional>

class RootRouteView : public QWidget {
  Q_OBJECT
 public:
  explicit RootRouteView(QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void follow();
  QWidget* content_ = nullptr;
  std::optional<bool> shownAuthenticated_;
};
