#pragma once
// Transient notices at the bottom of the window. Each window keeps a queue: notices are shown
// one after another, each for its own duration and colour.

#include <QColor>
#include <QString>
#include <QStringList>
#include <chrono>

class QWidget;

namespace notices {

using namespace std::chrono_literals;

inline const QColor kGreen{76, 175, 80};
inline const QColor kRed{244, 67, 54};

// `anchor` is any widget of the window; an invalid colour gives the default dark grey.
void show(QWidget* anchor, const QString& text, std::chrono::milliseconds duration = 4s, QColor background = QColor());

// The text of the notice shown now in `anchor`'s window, empty when none (for tests and screen readers).
QString current(QWidget* anchor);
// Texts still waiting in `anchor`'s window.
int pending(QWidget* anchor);
// The notice shown now and those waiting, in the order they are shown.
QStringList all(QWidget* anchor);

}  // namespace notices
