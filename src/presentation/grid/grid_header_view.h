#pragma once
// Column titles with the sort arrow and the column-menu button, and under them the filter row:
// one text field per column. Typing filters that column by "contains" once the user has paused.
// A select column whose filter is a pick list has a drop-down of its items instead: choosing
// one keeps the rows equal to it, the empty entry keeps all.
// A column with other conditions shows them in its field as a summary that cannot be typed
// into (a click asks for the filter pop-up), and the title of a filtered column is marked.

#include "presentation/styles/grid_style.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <vector>

class GridHeaderView : public QHeaderView {
  Q_OBJECT
 public:
  explicit GridHeaderView(QWidget* parent = nullptr);

  void setConfig(const GridConfig& config);
  void setFilterRowVisible(bool visible);
  bool filterRowVisible() const { return filterRowVisible_; }
  struct FilterCell {
    QString text;          // what the field shows
    QString summary;       // the conditions in words, for a field that shows a summary
    bool editable = true;  // false: a summary, changed through the filter pop-up
    bool marked = false;   // the column's conditions leave rows out
    // Pick-list columns: the item chosen ("" for none). Unset when the column's conditions are
    // more than one item can say: the field then shows their summary.
    std::optional<QString> picked;
  };
  // The field of a column shows this; the user's typing in progress is left alone.
  void setFilterCell(int logical, const FilterCell& cell);
  bool isFilterMarked(int logical) const;
  QLineEdit* filterEdit(int logical) const;
  QComboBox* filterPick(int logical) const;  // nullptr for a column without a pick list
  // -1 for none; paints the arrow on that column.
  void setSortState(int logical, bool ascending);
  int dragTarget() const { return dragTarget_; }

  // The column-menu button of a section, in header coordinates; empty when not shown.
  QRect menuButtonRect(int logical) const;
  // Places the filter fields over the sections; called whenever sections move or resize.
  void layoutFilterEdits();

  QSize sizeHint() const override;

 Q_SIGNALS:
  void titleClicked(int logical);
  void menuRequested(int logical, const QPoint& globalPos);
  void filterTextChanged(int logical, const QString& text);
  void filterSummaryClicked(int logical);
  void filterPicked(int logical, const QString& item);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ensureEdits();
  void styleEdit(QLineEdit* edit) const;
  void stylePick(QComboBox* pick) const;
  QRect filterMarkRect(const QRect& title, int textRight) const;

  GridConfig config_;
  bool filterRowVisible_ = false;
  std::vector<QLineEdit*> edits_;
  std::vector<QComboBox*> picks_;     // per column; nullptr without a pick list
  std::vector<bool> pickShown_;       // the pick list stands in the field's place
  std::vector<QTimer*> timers_;
  std::vector<bool> marked_;
  int sortLogical_ = -1;
  bool sortAscending_ = true;
  int pressedLogical_ = -1;
  int dragTarget_ = -1;  // the column a dragged title would land on, tinted while dragging
  QPoint pressPos_;
};
