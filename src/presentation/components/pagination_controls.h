#pragma once
// The page switcher under a paged grid: a back arrow, "Page N of M", a forward arrow. An arrow
// is enabled only where there is a page to go to; a press hands the new page number over.

#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QToolButton;

class PaginationControls : public QWidget {
  Q_OBJECT
 public:
  PaginationControls(int currentPage, int totalPages, std::function<void(int)> onPageChanged, QWidget* parent = nullptr);

  void setPages(int currentPage, int totalPages);
  // Pages of `pageSize` that `total` items fill: 0 for none, never more than an int holds
  // (the total is whatever a reply says).
  static int pagesFor(std::int64_t total, int pageSize);
  int currentPage() const { return currentPage_; }
  int totalPages() const { return totalPages_; }

  QToolButton* backButton() const { return back_; }
  QToolButton* forwardButton() const { return forward_; }
  QLabel* pageLabel() const { return label_; }

 private:
  int currentPage_;
  int totalPages_;
  std::function<void(int)> onPageChanged_;
  QToolButton* back_;
  QLabel* label_;
  QToolButton* forward_;
};
