/*
 * Builds the shared look of the lending dialogs in three steps that must run in order: begin()
 * creates the column, buttonRow() appends a row to it, and button() fills that row. Nothing is
 * kept between calls.
 */
#include "presentation/screens/marlo/marlo_dialog_frame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace marlo_dialog_frame {

QVBoxLayout* begin(QDialog* dialog, const QString& title) {
  dialog->setWindowTitle(title);
  dialog->setAccessibleName(title);
  dialog->setMinimumWidth(360);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 12);
  column->setSpacing(8);
  auto* heading = new QLabel(title, dialog);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  heading->setFont(font);
  column->addWidget(heading);
  column->addSpacing(4);
  return column;
}

QHBoxLayout* buttonRow(QVBoxLayout* column) {
  column->addSpacing(12);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  column->addLayout(row);
  return row;
}

QPushButton* button(const QString& text, QDialog* dialog, QHBoxLayout* row) {
  auto* button = new QPushButton(text, dialog);
  button->setAccessibleName(text);
  // Qt makes push buttons in a dialog auto-default, so a focused one would take Enter; switched
  // off, Enter goes to the button the caller sets as default.
  button->setAutoDefault(false);
  row->addWidget(button);
  return button;
}

}  // namespace marlo_dialog_frame
