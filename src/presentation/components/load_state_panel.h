#pragma once
// What a half of a paged screen shows: a centred progress indicator while its page loads, its
// content once loaded, or why the page failed with a button to try again, so a failed load
// never leaves the indicator spinning.

#include <QStackedWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class LoadStatePanel : public QStackedWidget {
  Q_OBJECT
 public:
  explicit LoadStatePanel(QWidget* parent = nullptr);

  // The panel takes `content` over.
  void setContent(QWidget* content);
  void showLoading();
  void showContent();
  void showFailure(const QString& text);

  bool isLoading() const { return currentWidget() == loading_; }
  bool isFailed() const { return currentWidget() == failed_; }
  QString failureText() const;
  QPushButton* retryButton() const { return retry_; }

 Q_SIGNALS:
  void retryRequested();

 private:
  QWidget* loading_;
  QWidget* failed_;
  QWidget* content_ = nullptr;
  QLabel* failure_;
  QPushButton* retry_;
};
