#pragma once
// What an empty grid says when it has no rows for a reason the user can act on: the first fill
// failed ("Try again") or a setting the rows need is missing ("Open Settings"). It sits in the
// middle of the grid, above the empty rows, and goes once rows arrive.

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

class EmptyGridNotice : public QWidget {
  Q_OBJECT
 public:
  // Covers `grid`, which it follows in size.
  explicit EmptyGridNotice(QWidget* grid);

  void showWhy(const QString& text, const QString& action, std::function<void()> act);
  void clear();

  QString text() const;
  QPushButton* actionButton() const { return action_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QLabel* text_;
  QPushButton* action_;
  std::function<void()> act_;
};
