#pragma once
// The two detail dialogs of a spot-auction row: "Bids for Server ID: …" (the row's bids as one
// table row) and "GPU Parameters for Server ID: …" (the overclocking ranges per GPU). Each shows
// a bordered table, or a line of text when there is nothing to show, and a "Close" button.

#include <QDialog>
#include <QStringList>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

class FlashbidDetailDialog : public QDialog {
  Q_OBJECT
 public:
  // `table` holds the heading row first; empty, the dialog shows `emptyText` instead. The
  // content is at most `maxWidth` wide and scrolls; a wider table scrolls sideways.
  FlashbidDetailDialog(const QString& title, const std::vector<QStringList>& table, const QString& emptyText,
                       int maxWidth, QWidget* parent);

  // Opened over `parent`'s window; deleted once closed.
  static FlashbidDetailDialog* showBids(const QString& rigId, const std::optional<QString>& bids, QWidget* parent);
  static FlashbidDetailDialog* showGpus(const QString& rigId, const std::optional<QString>& oc, QWidget* parent);

  // What the dialog shows, for tests and screen readers: the table's texts by row, or the line.
  const std::vector<QStringList>& table() const { return table_; }
  QString message() const;
  QString cellText(int row, int column) const;
  QPushButton* closeButton() const { return close_; }

 private:
  std::vector<QStringList> table_;
  QLabel* message_ = nullptr;
  QPushButton* close_ = nullptr;
};
