#pragma once
// What leasing and stopping an offer share once their question is answered: the question cannot
// be closed and its buttons are off while the marketplace answers (and while the offers are read
// again after a lost answer), the question closes once the outcome is known, and the outcome is
// told at the bottom of the window.

#include "domain/entities/action_outcome.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

namespace offer_action {

// Runs `action` (given the progress to tell), which was chosen in `question`. Done: the notice
// is `done` (with what the check found, when the answer was lost); a failure: `failed` followed
// by the error's text; anything else: what was found.
QCoro::Task<void> finish(QWidget* anchor, QDialog* question, std::function<QCoro::Task<ActionOutcome>(ActionProgress)> action,
                         QString done, QString failed);

}  // namespace offer_action
