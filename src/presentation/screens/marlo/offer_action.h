#pragma once
// What leasing and stopping an offer share once their question is answered: the question's
// button is off while the marketplace answers, the question closes whatever happened, and the
// outcome is told at the bottom of the window.

#include "domain/entities/offer.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QDialog;
class QPushButton;
class QWidget;

namespace offer_action {

// `action` is already running. On failure the notice is `failed` followed by the error's text.
QCoro::Task<void> finish(QWidget* anchor, QDialog* question, QPushButton* go, QCoro::Task<Offer> action, QString done,
                         QString failed);

}  // namespace offer_action
