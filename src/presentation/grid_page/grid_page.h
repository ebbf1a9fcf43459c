#pragma once
// The frame of every grid page: one DataGrid built and configured from a description, its first
// fill, reloads, saved view, theme, refresh button, loading indicator, page controls, the reason
// an empty grid is empty, and one dialog at a time. A screen derives from it, gives the
// description and calls start() at the end of its constructor (the description's callbacks may
// use the screen, which is complete only then).
//
// A new grid screen, in short:
//   MyScreen::MyScreen(QWidget* parent) : GridPage(describe(this), parent), repository_(...) { start(); }
//   GridPageDescription MyScreen::describe(MyScreen* self) {
//     GridPageDescription d;
//     d.gridName = "myGrid"; d.columns = my_columns::all(); d.viewKey = "my_filters";
//     d.fetch = [self](std::int64_t) { return self->fetchRows(); };
//     d.log = lcMine; d.reloadFailure = "Error fetching mine: "; d.failureSubject = "The rows could not be loaded";
//     d.chosen = [self](const GridRow& row) { self->openDialog(new MyDialog(row, self)); };
//     return d;
//   }

#include "presentation/grid_page/grid_page_description.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>

class DataGrid;
class EmptyGridNotice;
class LoadStatePanel;
class PaginationControls;
class QHBoxLayout;
class QLabel;
class QToolButton;

class GridPage : public QWidget {
  Q_OBJECT
 public:
  explicit GridPage(GridPageDescription description, QWidget* parent = nullptr);
  ~GridPage() override;

  // The reload: the loading indicator while the rows are fetched, the new rows in place of the
  // old ones, a failure logged with the old rows kept, then the saved sort again. A list kept by
  // this program is read again instead. Finishes once the rows are in or the failure logged.
  QCoro::Task<void> reload();
  // Paged feeds: shows page `page` (from 1), with the progress panel while it loads.
  QCoro::Task<void> loadPage(int page);
  // The page controls' move: page `page` when there is one, else nothing.
  void goToPage(int page);
  // Stores the grid's arrangement as the saved view; finishes once written.
  QCoro::Task<void> saveView();

  DataGrid* grid() const { return grid_; }
  bool firstLoadDone() const { return firstLoadDone_; }
  QToolButton* refreshButton() const { return refresh_; }
  QWidget* bar() const { return bar_; }
  EmptyGridNotice* emptyNotice() const { return notice_; }
  // Paged feeds only (nullptr otherwise).
  LoadStatePanel* panel() const { return panel_; }
  PaginationControls* pagination() const { return pagination_; }
  int currentPage() const { return currentPage_; }
  std::int64_t total() const { return total_; }
  int pageCount() const;
  bool isLoading() const;

  // The first fill; once, at the end of the screen's constructor. No indicator and no log line
  // (unless the description asks for one): a failure shows why in the empty grid instead.
  QCoro::Task<void> start();
  // Puts `widget` at the left of the bar, after those put before.
  void addToBar(QWidget* widget);
  // One dialog at a time: builds and opens a Dialog (deleted once closed) unless one is open,
  // else gives nullptr. What the page connects to it must not reach a page being destroyed:
  // connect with the page as the context.
  template <class Dialog, class... Args>
  Dialog* openDialog(Args&&... args) {
    if (dialog_) return nullptr;
    auto* dialog = new Dialog(std::forward<Args>(args)...);
    showDialog(dialog);
    return dialog;
  }
  QDialog* openDialogNow() const { return dialog_; }
  const GridPageDescription& description() const { return description_; }

 private:
  QWidget* buildContent();
  void showDialog(QDialog* dialog);
  // Fetches the rows at the current page and shows them; the failure's text, empty when they
  // are in.
  QCoro::Task<QString> fetchAndShow();
  QCoro::Task<void> fill(bool first);
  void readList(bool first);
  void showRows(GridPageRows rows);
  void explainEmpty(const QString& failure);
  void logLine(const QString& line) const;
  void followTheme();

  GridPageDescription description_;
  DataGrid* grid_ = nullptr;
  QWidget* bar_ = nullptr;
  QHBoxLayout* barLayout_ = nullptr;
  int barLeading_ = 0;
  QToolButton* refresh_ = nullptr;
  QLabel* hint_ = nullptr;
  EmptyGridNotice* notice_ = nullptr;
  LoadStatePanel* panel_ = nullptr;
  PaginationControls* pagination_ = nullptr;
  QPointer<QDialog> dialog_;
  int currentPage_ = 1;
  std::int64_t total_ = 0;
  bool firstLoadDone_ = false;
};
