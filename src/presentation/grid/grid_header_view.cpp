/*
 * Paints a grid's column titles with their sort arrow, filter mark and menu button, and keeps a
 * row of real input widgets lined up beneath them. The per-column state sits in parallel vectors
 * indexed by logical column, so it stays with its column when the user reorders sections.
 * ensureEdits grows those vectors and layoutFilterEdits places the widgets after whatever may have
 * shifted a section. Typing, picks and clicks go out as signals; the filter and sort state to show
 * comes back through setFilterCell and setSortState.
 */
#include "presentation/grid/grid_header_view.h"

#include "presentation/elements/tooltip_text.h"
#include "presentation/grid/grid_table_model.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

GridHeaderView::GridHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsMovable(true);
  setSectionsClickable(false);  // clicks are told apart from drags here, see mouseReleaseEvent
  setHighlightSections(false);
  setSectionResizeMode(QHeaderView::Interactive);
  setStretchLastSection(false);
  setMinimumSectionSize(80);
  setDefaultSectionSize(200);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The filter fields are child widgets, not part of the painted sections, so Qt does not carry
  // them along. Each change of width, order or geometry has to place them again.
  connect(this, &QHeaderView::sectionResized, this, [this] { layoutFilterEdits(); });
  connect(this, &QHeaderView::sectionMoved, this, [this] { layoutFilterEdits(); });
  connect(this, &QHeaderView::geometriesChanged, this, [this] { layoutFilterEdits(); });
  connect(this, &QHeaderView::sectionCountChanged, this, [this] {
    ensureEdits();
    layoutFilterEdits();
  });
}

void GridHeaderView::setConfig(const GridConfig& config) {
  config_ = config;
  QFont font = this->font();
  font.setPixelSize(config.columnTextStyle.pointSize);
  font.setWeight(static_cast<QFont::Weight>(config.columnTextStyle.weight));
  setFont(font);
  // The colours and font size are written into each style sheet as text, so a new config reaches
  // the existing fields only by building the sheets again.
  for (auto* edit : edits_) styleEdit(edit);
  for (auto* pick : picks_)
    if (pick) stylePick(pick);
  updateGeometries();
  layoutFilterEdits();
  viewport()->update();
}

void GridHeaderView::styleEdit(QLineEdit* edit) const {
  const QColor text = config_.cellTextStyle.color;
  // The field stands out from the titles around it: the cell-border colour is too faint for
  // that, in the dark theme nearly black on black.
  const QColor background = config_.isDarkTheme ? config_.cellColorInReadOnlyState : config_.rowColor;
  QColor summary = text;
  // The alpha survives because the sheet is given HexArgb names; a plain colour name would drop
  // it.
  summary.setAlphaF(0.75);
  // The order of the arg calls matters, since each one fills the lowest placeholders still open:
  // the first takes %1 to %3, the number becomes %4, and the last pair lands in %5 and %6.
  edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                     "border-radius: 0; padding: 0 4px; font-size: %4px; }"
                                     "QLineEdit:focus { border: 1px solid %5; }"
                                     "QLineEdit[readOnly=\"true\"] { color: %6; font-style: italic; }")
                          .arg(background.name(QColor::HexArgb), text.name(QColor::HexArgb),
                               config_.gridBorderColor.name(QColor::HexArgb))
                          .arg(config_.cellTextStyle.pointSize)
                          .arg(config_.activatedBorderColor.name(QColor::HexArgb), summary.name(QColor::HexArgb)));
}

// Adds what is missing up to the section count and does nothing when called again. The five
// vectors must grow together, because the loop looks at the size of edits_ alone and other methods
// use one index for them all. Nothing is removed when columns go away; layoutFilterEdits hides the
// surplus. The title and the pick list are read from the model here, once per column.
void GridHeaderView::ensureEdits() {
  const int n = count();
  while (static_cast<int>(edits_.size()) < n) {
    const int logical = static_cast<int>(edits_.size());
    auto* edit = new QLineEdit(this);
    const QString title = model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    // The title above is the field's visible label.
    edit->setAccessibleName(title);
    edit->setObjectName(QStringLiteral("gridFilter_%1").arg(logical));
    edit->setClearButtonEnabled(false);
    edit->setVisible(false);
    edit->installEventFilter(this);
    styleEdit(edit);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
    // textEdited fires for the user's typing but not for setText, so text written by setFilterCell
    // does not come back as a new filter. Starting a running timer begins its wait again: three
    // quick keystrokes, each within the delay, end in one signal.
    connect(edit, &QLineEdit::textEdited, timer, [this, timer] { timer->start(config_.filterDebounceMs); });
    // The text is read when the timer fires, so the signal carries the latest state and not that
    // of the first keystroke.
    connect(timer, &QTimer::timeout, this, [this, logical, edit] { Q_EMIT filterTextChanged(logical, edit->text()); });
    edits_.push_back(edit);
    timers_.push_back(timer);
    marked_.push_back(false);

    QComboBox* pick = nullptr;
    const QVariant items = model() ? model()->headerData(logical, Qt::Horizontal, GridTableModel::PickListRole) : QVariant();
    if (items.isValid()) {
      pick = new QComboBox(this);
      pick->setObjectName(QStringLiteral("gridPick_%1").arg(logical));
      pick->setAccessibleName(title);
      // It must stay at index 0: setFilterCell falls back to that index for a value it cannot
      // find, and choosing it sends an empty text.
      pick->addItem(QString());  // no filter
      pick->addItems(items.toStringList());
      pick->setVisible(false);
      stylePick(pick);
      // activated comes from the user's choice alone, so setCurrentIndex in setFilterCell does not
      // send the filter out again.
      connect(pick, &QComboBox::activated, this, [this, logical, pick] { Q_EMIT filterPicked(logical, pick->currentText()); });
    }
    picks_.push_back(pick);
    pickShown_.push_back(pick != nullptr);
  }
}

// Null has two meanings here: the index is out of range, or the column has no pick list.
QComboBox* GridHeaderView::filterPick(int logical) const {
  return logical >= 0 && logical < static_cast<int>(picks_.size()) ? picks_[static_cast<std::size_t>(logical)] : nullptr;
}

void GridHeaderView::stylePick(QComboBox* pick) const {
  const QColor background = config_.isDarkTheme ? config_.cellColorInReadOnlyState : config_.rowColor;
  pick->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 0; "
                                     "padding: 0 4px; font-size: %4px; }"
                                     "QComboBox:focus { border: 1px solid %5; }"
                                     "QComboBox QAbstractItemView { background: %1; color: %2; }")
                          .arg(background.name(QColor::HexArgb), config_.cellTextStyle.color.name(QColor::HexArgb),
                               config_.gridBorderColor.name(QColor::HexArgb))
                          .arg(config_.cellTextStyle.pointSize)
                          .arg(config_.activatedBorderColor.name(QColor::HexArgb)));
}

QLineEdit* GridHeaderView::filterEdit(int logical) const {
  return logical >= 0 && logical < static_cast<int>(edits_.size()) ? edits_[static_cast<std::size_t>(logical)] : nullptr;
}

void GridHeaderView::setFilterRowVisible(bool visible) {
  // Set before the geometry calls, because sizeHint reads it to decide whether the header needs
  // the height of the second row.
  filterRowVisible_ = visible;
  ensureEdits();
  updateGeometry();
  updateGeometries();
  if (auto* view = parentWidget()) view->updateGeometry();
  layoutFilterEdits();
}

void GridHeaderView::setFilterCell(int logical, const FilterCell& cell) {
  ensureEdits();
  auto* edit = filterEdit(logical);
  if (!edit) return;
  if (marked_[static_cast<std::size_t>(logical)] != cell.marked) {
    marked_[static_cast<std::size_t>(logical)] = cell.marked;
    viewport()->update();
  }
  if (auto* pick = filterPick(logical)) {
    const bool shown = cell.picked.has_value();
    if (shown) {
      // findText gives -1 for a value that is not in the list. That differs from the blank entry's
      // 0, so the box is set to blank rather than left on an older choice.
      const int index = pick->findText(*cell.picked);
      if (pick->currentIndex() != index) pick->setCurrentIndex(std::max(index, 0));
    }
    if (pickShown_[static_cast<std::size_t>(logical)] != shown) {
      pickShown_[static_cast<std::size_t>(logical)] = shown;
      layoutFilterEdits();
    }
  }
  // While the timer runs, the user has typed something not yet reported, and writing the cell's
  // text now would overwrite it. The mark and the pick list above are updated regardless, as they
  // do not touch the typed text.
  if (timers_[static_cast<std::size_t>(logical)]->isActive()) return;
  // The two flags are opposites, so being equal means the field is in the wrong mode: read-only
  // though editable, or writable though not.
  if (edit->isReadOnly() == cell.editable) {
    edit->setReadOnly(!cell.editable);
    edit->setCursor(cell.editable ? Qt::IBeamCursor : Qt::PointingHandCursor);
    edit->style()->unpolish(edit);  // the read-only look comes from the style sheet
    edit->style()->polish(edit);
  }
  // Runs after every change of the shown rows: only what differs is touched.
  if (const QString tip = tooltip_text::plain(cell.summary); edit->toolTip() != tip) {
    edit->setToolTip(tip);
    edit->setAccessibleDescription(cell.summary);
  }
  // Setting even the same text would move the cursor to the end and drop the selection, which
  // would disturb someone working in the field.
  if (edit->text() != cell.text) edit->setText(cell.text);
}

bool GridHeaderView::isFilterMarked(int logical) const {
  return logical >= 0 && logical < static_cast<int>(marked_.size()) && marked_[static_cast<std::size_t>(logical)];
}

bool GridHeaderView::eventFilter(QObject* watched, QEvent* event) {
  // A summary cannot be typed into; a click or Enter on it asks for the filter pop-up.
  auto* edit = qobject_cast<QLineEdit*>(watched);
  // Editable fields skip this branch, so Enter and Space reach them as normal input.
  if (edit && edit->isReadOnly()) {
    const bool click = event->type() == QEvent::MouseButtonRelease;
    const bool key = event->type() == QEvent::KeyPress &&
                     (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter ||
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
    if (click || key) {
      // The position in edits_ is the logical column: the third field reports 2, wherever its
      // section is shown.
      const auto it = std::find(edits_.begin(), edits_.end(), edit);
      if (it != edits_.end()) Q_EMIT filterSummaryClicked(static_cast<int>(it - edits_.begin()));
      return true;
    }
  }
  return QHeaderView::eventFilter(watched, event);
}

void GridHeaderView::setSortState(int logical, bool ascending) {
  // A negative index matches no section in paintSection, so it removes the arrow.
  sortLogical_ = logical;
  sortAscending_ = ascending;
  viewport()->update();
}

QSize GridHeaderView::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  // With a title height of 30 and a filter height of 28 the header asks for 58, or 30 while the
  // filter row is off.
  size.setHeight(config_.columnTitleHeight + (filterRowVisible_ ? config_.columnFilterHeight : 0));
  return size;
}

void GridHeaderView::layoutFilterEdits() {
  ensureEdits();
  const int top = config_.columnTitleHeight;
  const int height = config_.columnFilterHeight;
  for (int logical = 0; logical < static_cast<int>(edits_.size()); ++logical) {
    auto* edit = edits_[static_cast<std::size_t>(logical)];
    auto* pick = picks_[static_cast<std::size_t>(logical)];
    // The check against count() comes first because fields outlive removed columns, and such an
    // index has no section to ask about.
    const bool shown = filterRowVisible_ && logical < count() && !isSectionHidden(logical);
    const bool picking = pick && pickShown_[static_cast<std::size_t>(logical)];
    QWidget* field = picking ? static_cast<QWidget*>(pick) : edit;
    if (shown) {
      // Section positions are relative to the viewport and include scrolling, while the fields are
      // children of the header itself, hence the viewport's own offset.
      const int x = sectionViewportPosition(logical) + viewport()->x();
      // With the viewport at 0, a section at 100 that is 200 wide gets a field from x 102, 196
      // wide.
      field->setGeometry(x + 2, top + 3, sectionSize(logical) - 4, height - 6);
    }
    // At most one of the two widgets shows for a column, and neither when its section is hidden or
    // the filter row is off.
    edit->setVisible(shown && !picking);
    if (pick) pick->setVisible(shown && picking);
  }
}

QRect GridHeaderView::filterMarkRect(const QRect& title, int textRight) const {
  const int side = 10;
  return QRect(textRight - side, title.center().y() - side / 2, side, side);
}

// In viewport coordinates, used for both painting and hit tests so that the two agree. A section
// at 100, 200 wide, with an icon size of 16 puts the button at x 280, 4 pixels short of the edge.
// A hidden or unknown column gives an empty rectangle, which contains no point.
QRect GridHeaderView::menuButtonRect(int logical) const {
  if (logical < 0 || logical >= count() || isSectionHidden(logical)) return {};
  const int size = config_.iconSize;
  const int right = sectionViewportPosition(logical) + sectionSize(logical) - 4;
  return QRect(right - size, (config_.columnTitleHeight - size) / 2, size, size);
}

void GridHeaderView::paintSection(QPainter* painter, const QRect& rect, int logical) const {
  painter->save();
  const QRect title(rect.left(), rect.top(), rect.width(), config_.columnTitleHeight);
  painter->fillRect(rect, config_.gridBackground);
  if (logical == dragTarget_) painter->fillRect(title, config_.dragTargetColumnColor);
  painter->setPen(config_.borderColor);
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->drawLine(title.bottomLeft(), title.bottomRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());

  // Normally the shift is 0. Qt also paints a section into a picture of its own while it is
  // dragged, where rect starts at 0, and the button has to follow it there.
  const QRect menu = menuButtonRect(logical).translated(rect.left() - sectionViewportPosition(logical), 0);
  // Space is handed out from right to left, each mark moving textRight further in. With the menu
  // button at 280 it starts at 276; the arrow, centred on 272, brings it to 264, and the funnel,
  // from 254, brings it to 250. The title gets what remains and is elided to fit.
  int textRight = menu.left() - 4;
  if (logical == sortLogical_) {
    // A small triangle: up for ascending, down for descending.
    const int s = 8;
    const QPoint c(menu.left() - 4 - s / 2, title.center().y());
    QPainterPath arrow;
    if (sortAscending_) {
      arrow.moveTo(c.x() - s / 2, c.y() + s / 4);
      arrow.lineTo(c.x() + s / 2, c.y() + s / 4);
      arrow.lineTo(c.x(), c.y() - s / 2);
    } else {
      arrow.moveTo(c.x() - s / 2, c.y() - s / 4);
      arrow.lineTo(c.x() + s / 2, c.y() - s / 4);
      arrow.lineTo(c.x(), c.y() + s / 2);
    }
    arrow.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(arrow, config_.columnTextStyle.color);
    textRight = c.x() - s / 2 - 4;
  }
  // A filtered column: a funnel before the arrow and the menu button, in the accent colour.
  if (isFilterMarked(logical)) {
    const QRect mark = filterMarkRect(title, textRight);
    QPainterPath funnel;
    funnel.moveTo(mark.left(), mark.top());
    funnel.lineTo(mark.right() + 1, mark.top());
    funnel.lineTo(mark.center().x() + 2, mark.center().y() + 1);
    funnel.lineTo(mark.center().x() + 2, mark.bottom() + 1);
    funnel.lineTo(mark.center().x() - 1, mark.bottom() - 1);
    funnel.lineTo(mark.center().x() - 1, mark.center().y() + 1);
    funnel.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(funnel, config_.activatedBorderColor);
    textRight = mark.left() - 4;
  }
  // The menu button: three dots in the icon colour.
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(config_.iconColor);
  for (int i = -1; i <= 1; ++i) painter->drawEllipse(QPointF(menu.center().x() + 0.5, menu.center().y() + 0.5 + i * 5), 1.6, 1.6);

  painter->setFont(font());
  painter->setPen(config_.columnTextStyle.color);
  // The marks can take more room than a narrow section has, so the width is held at 0 instead of
  // going negative.
  const QRect textRect(rect.left() + 8, title.top(), std::max(0, textRight - rect.left() - 8), title.height());
  const QString text = model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
  painter->restore();
}

void GridHeaderView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int logical = logicalIndexAt(pos);
  if (event->button() == Qt::RightButton && logical >= 0) {
    // Returning before the base class sees the press keeps a menu request from also starting a
    // move or a resize.
    Q_EMIT menuRequested(logical, event->globalPosition().toPoint());
    return;
  }
  if (event->button() == Qt::LeftButton && logical >= 0 && menuButtonRect(logical).contains(pos)) {
    Q_EMIT menuRequested(logical, mapToGlobal(menuButtonRect(logical).bottomLeft()));
    return;
  }
  // A press near a section edge starts a resize, not a click.
  const int left = logical >= 0 ? sectionViewportPosition(logical) : 0;
  // For a section from 100 to 300, x 104 and x 296 count as near an edge, while 105 and 295 do
  // not.
  const bool nearEdge = logical >= 0 && (pos.x() - left < 5 || left + sectionSize(logical) - pos.x() < 5);
  // Here -1 means that no click or drag highlight can follow, as for a press near an edge or below
  // the title. The base class still gets the press, so resizing works.
  pressedLogical_ = event->button() == Qt::LeftButton && pos.y() < config_.columnTitleHeight && !nearEdge ? logical : -1;
  pressPos_ = pos;
  QHeaderView::mousePressEvent(event);
}

void GridHeaderView::mouseMoveEvent(QMouseEvent* event) {
  QHeaderView::mouseMoveEvent(event);
  if (pressedLogical_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint pos = event->position().toPoint();
  if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
  const int target = logicalIndexAt(pos);
  // The section being dragged is not its own target, so hovering over it clears the highlight.
  const int next = target != pressedLogical_ ? target : -1;
  if (next != dragTarget_) {
    dragTarget_ = next;
    viewport()->update();
  }
}

void GridHeaderView::mouseReleaseEvent(QMouseEvent* event) {
  if (dragTarget_ >= 0) {
    dragTarget_ = -1;
    viewport()->update();
  }
  const QPoint pos = event->position().toPoint();
  const int logical = logicalIndexAt(pos);
  // Worked out before the base class handles the release, since finishing a move there can put
  // another section under the cursor. It needs the same section and less than the drag distance,
  // so dropping a column does not count as a title click.
  const bool wasClick = pressedLogical_ >= 0 && logical == pressedLogical_ &&
                        (pos - pressPos_).manhattanLength() < QApplication::startDragDistance();
  pressedLogical_ = -1;
  QHeaderView::mouseReleaseEvent(event);
  // Sent last, when the press state is cleared and the base class is finished, so a handler may
  // change the header.
  if (wasClick) Q_EMIT titleClicked(logical);
}

void GridHeaderView::resizeEvent(QResizeEvent* event) {
  QHeaderView::resizeEvent(event);
  layoutFilterEdits();
}

void GridHeaderView::showEvent(QShowEvent* event) {
  QHeaderView::showEvent(event);
  layoutFilterEdits();
}

bool GridHeaderView::viewportEvent(QEvent* event) {
  const bool result = QHeaderView::viewportEvent(event);
  if (event->type() == QEvent::Paint) {
    // Scrolling moves the sections without a signal of its own.
    static thread_local bool busy = false;
    // Placing the fields can bring on another paint, which would enter here again. The flag is
    // shared by the headers of a thread and stops that nested round.
    if (!busy) {
      busy = true;
      layoutFilterEdits();
      busy = false;
    }
  }
  return result;
}
