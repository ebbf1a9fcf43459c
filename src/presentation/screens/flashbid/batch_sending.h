#pragma once
// Sending a batch of spot bids, apart from the Flash bid page, which may be left meanwhile (as
// worker creation is): the batch's workers are reserved (bound to their servers) before it goes
// out, so a second batch never gets them; once the marketplace answered, or the orders were read
// again after a lost answer, the workers of servers without an order are freed. Every outcome,
// a failed write of the bindings included, is told at the bottom of the window. One batch at a
// time: "Create order" is off while one is on its way.

#include "domain/entities/worker_credentials.h"
#include "presentation/screens/flashbid/order_dialog.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

class QWidget;

namespace batch_sending {

struct Server {
  QString rigId;
  int gpus = 0;
};

// Tells when a batch starts or ends.
class State : public QObject {
  Q_OBJECT
 public:
  bool inFlight() const { return inFlight_; }
  void setInFlight(bool inFlight);
 Q_SIGNALS:
  void changed(bool inFlight);

 private:
  bool inFlight_ = false;
};
State& state();

// `workers[i]` bids for `servers[i]`. `anchor` is any widget of the window; the notices still
// show when it is gone by then. Does nothing while another batch is in flight.
QCoro::Task<void> send(QWidget* anchor, std::vector<Server> servers, QList<WorkerCredentials> workers, BatchOrderInput input);

}  // namespace batch_sending
