/*
 * Shows a table of texts, or one line when there is none, in a scrolling dialog with a "Close"
 * button. showBids() and showGpus() turn a raw string into rows, with the headings first, and pass
 * an empty table when there is nothing to show, which is what selects the message. The constructor
 * then builds the cells and sizes the scroll area from their hints. The rows are also kept, so
 * that cellText() can answer without looking at the widgets.
 */
#include "presentation/screens/flashbid/flashbid_detail_dialog.h"

#include "presentation/elements/tooltip_text.h"
#include "presentation/screens/flashbid/flashbid_detail_texts.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kPadX = 12, kPadY = 8;

// One table cell: size 16 on one line, cut with an ellipsis when the column is too narrow.
class TableCell : public QWidget {
 public:
  // The cell paints its own background, which must cover the border colour of the table behind it.
  // The tooltip holds the whole text, for when the cell shows it cut.
  TableCell(const QString& text, bool heading, QWidget* parent) : QWidget(parent), text_(text) {
    QFont f = font();
    f.setPixelSize(16);
    f.setBold(heading);
    setFont(f);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setAccessibleName(text);
    setToolTip(tooltip_text::plain(text));
  }
  QSize sizeHint() const override {
    const QFontMetrics m(font());
    // A text 100 pixels wide asks for 100 + 24 + 1 = 125, which leaves paintEvent() 101 pixels, so
    // at this width nothing is cut.
    return {m.horizontalAdvance(text_) + 2 * kPadX + 1, m.height() + 2 * kPadY};
  }
  QSize minimumSizeHint() const override {
    const QFontMetrics m(font());
    // Room for one wide letter and the ellipsis: this lets the layout squeeze a column below the
    // width of its text instead of forcing the table wider.
    return {m.horizontalAdvance(QStringLiteral("W…")) + 2 * kPadX, m.height() + 2 * kPadY};
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect area = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideRight, area.width()));
  }

 private:
  QString text_;
};

// The cells on a background of the divider colour, one pixel apart: the borders.
QWidget* buildTable(const std::vector<QStringList>& rows, QWidget* parent) {
  auto* table = new QWidget(parent);
  table->setObjectName(QStringLiteral("detailTable"));
  QPalette palette = table->palette();
  palette.setColor(QPalette::Window, app_theme::divider(theme_follow::isDark(parent)));
  table->setPalette(palette);
  table->setAutoFillBackground(true);
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(1, 1, 1, 1);
  grid->setSpacing(1);
  for (int r = 0; r < int(rows.size()); ++r)
    for (int c = 0; c < rows[std::size_t(r)].size(); ++c) {
      // Row 0 is drawn bold, so every table must bring its headings as its first row.
      auto* cell = new TableCell(rows[std::size_t(r)][c], r == 0, table);
      QPalette cellPalette = cell->palette();
      // Read from `parent`, not from the table: the table's own Window colour is now the
      // divider's, and cells inherit it, which would make the borders vanish into the cells.
      cellPalette.setColor(QPalette::Window, parent->palette().color(QPalette::Window));
      cell->setPalette(cellPalette);
      grid->addWidget(cell, r, c);
    }
  // The table may shrink but not grow past its hint, so spare room in the dialog does not stretch
  // the columns.
  table->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  return table;
}

}  // namespace

FlashbidDetailDialog::FlashbidDetailDialog(const QString& title, const std::vector<QStringList>& table,
                                           const QString& emptyText, int maxWidth, QWidget* parent)
    : QDialog(parent), table_(table) {
  setObjectName(QStringLiteral("flashbidDetailDialog"));
  setWindowTitle(title);
  setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 12);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("detailDialogTitle"));
  QFont headingFont = heading->font();
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
  heading->setFont(headingFont);
  // The title contains the rig id, which is shown as it is and not read as markup.
  heading->setTextFormat(Qt::PlainText);
  layout->addWidget(heading);
  layout->addSpacing(12);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("detailScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the view down to its minimum size: cells are cut with an
  // ellipsis first, and sideways scrolling starts only when even their minimum widths do not fit.
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  if (table_.empty()) {
    message_ = new QLabel(emptyText, content);
    message_->setObjectName(QStringLiteral("detailMessage"));
    message_->setTextFormat(Qt::PlainText);
    contentLayout->addWidget(message_);
  } else {
    contentLayout->addWidget(buildTable(table_, content), 0, Qt::AlignLeft | Qt::AlignTop);
  }
  contentLayout->addStretch(1);
  scroll->setWidget(content);
  // Must be read after the table or message is in the layout, or the hint would not count it.
  const QSize wanted = content->sizeHint();
  const int scrollBar = 20;
  // The 20 extra pixels leave room for a scroll bar. With a maxWidth of 800, content of 500 by 300
  // gives a minimum of 520 by 320, and content of 1000 by 600 is held at 800 by 480.
  scroll->setMinimumWidth(std::min(maxWidth, wanted.width() + scrollBar));
  scroll->setMaximumWidth(maxWidth);
  scroll->setMinimumHeight(std::min(480, wanted.height() + scrollBar));
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setAccessibleName(QStringLiteral("Close"));
  close_->setDefault(true);
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

// Empty when the dialog shows a table, since the label is made only without one.
QString FlashbidDetailDialog::message() const { return message_ ? message_->text() : QString(); }

QString FlashbidDetailDialog::cellText(int row, int column) const {
  // The row is checked first because the column is then measured against that row's own length.
  // Row 0 is the headings; a position outside the table gives an empty string.
  if (row < 0 || row >= int(table_.size()) || column < 0 || column >= table_[std::size_t(row)].size()) return {};
  return table_[std::size_t(row)][column];
}

FlashbidDetailDialog* FlashbidDetailDialog::showBids(const QString& rigId, const std::optional<QString>& bids,
                                                     QWidget* parent) {
  std::vector<QStringList> table;
  // Absent bids and the text "()" both leave the table empty, so the dialog says "No bids yet".
  if (bids && *bids != QStringLiteral("()"))
    table = flashbid_detail_texts::bidTable(flashbid_detail_texts::parseBidsString(*bids));
  auto* dialog = new FlashbidDetailDialog(QStringLiteral("Bids for Server ID: ") + rigId, table,
                                          QStringLiteral("No bids yet"), 800, parent);
  // open() returns at once and the dialog deletes itself when closed, so a caller that keeps the
  // pointer should hold it in a QPointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

FlashbidDetailDialog* FlashbidDetailDialog::showGpus(const QString& rigId, const std::optional<QString>& oc,
                                                     QWidget* parent) {
  std::vector<flashbid_detail_texts::GpuParameters> gpus;
  if (oc && !oc->isEmpty()) gpus = flashbid_detail_texts::parseGpuData(*oc);
  std::vector<QStringList> table;
  // No table is built for an empty list, because any row, even headings alone, would keep the "No
  // data available" message from showing.
  if (!gpus.empty()) table = flashbid_detail_texts::gpuTable(gpus);
  auto* dialog = new FlashbidDetailDialog(QStringLiteral("GPU Parameters for Server ID: ") + rigId, table,
                                          QStringLiteral("No data available"), 1280, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}
