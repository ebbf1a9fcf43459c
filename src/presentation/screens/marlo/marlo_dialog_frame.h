#pragma once
// The frame both lending questions share: window title and heading, a content column, and a
// button row on the right in the order the buttons are added.

#include <QString>

class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace marlo_dialog_frame {

// Titles `dialog` and gives the column its content goes into.
QVBoxLayout* begin(QDialog* dialog, const QString& title);
// The button row, added at the end of `column` (a stretch first, so buttons sit on the right).
QHBoxLayout* buttonRow(QVBoxLayout* column);
QPushButton* button(const QString& text, QDialog* dialog, QHBoxLayout* row);

}  // namespace marlo_dialog_frame
