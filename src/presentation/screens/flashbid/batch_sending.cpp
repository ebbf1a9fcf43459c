/*
 * Sends one batch of bids as a coroutine that does not depend on the page that started it. send()
 * binds a worker to each server, places the bids, then uses the outcome to decide which bindings
 * to undo through free(). The shared State is raised for that whole stretch, the freeing included,
 * and its signal lets the interface follow. Messages go to the window rather than to the starting
 * widget, and are dropped if the window is gone.
 */
#include "presentation/screens/flashbid/batch_sending.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/batch_orders.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/services/error_text.h"
#include "presentation/elements/notices.h"

#include <QLoggingCategory>
#include <QMap>
#include <QPointer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcBatch, "brimvale.flashbid.batch")

namespace batch_sending {

void State::setInFlight(bool inFlight) {
  // Listeners hear real changes only, not repeated values.
  if (inFlight_ == inFlight) return;
  inFlight_ = inFlight;
  Q_EMIT changed(inFlight);
}

State& state() {
  // Created on first use and never deleted, so no widget connected to it can outlive it.
  static State* one = new State;
  return *one;
}

namespace {

constexpr auto kShown = std::chrono::seconds(4);

// Ends the batch however the sending ends.
struct InFlight {
  InFlight() { state().setInFlight(true); }
  ~InFlight() { state().setInFlight(false); }
};

// Frees the workers of `servers`; the text of what went wrong, or nothing.
QCoro::Task<QString> free(WorkersRepository& workers, QMap<QString, QString> workerOf, QStringList servers) {
  QMap<QString, QString> freed;
  for (const QString& server : servers)
    if (workerOf.contains(server)) freed.insert(workerOf.value(server), QString());
  if (freed.isEmpty()) co_return QString();
  try {
    co_await workers.setBindings(freed);
  } catch (const std::exception& e) {
    co_return QStringLiteral("The workers of the servers without an order could not be freed: ") + QString::fromUtf8(e.what());
  }
  co_return QString();
}

}  // namespace

QCoro::Task<void> send(QWidget* anchor, std::vector<Server> servers, QList<WorkerCredentials> workers, BatchOrderInput input) {
  // Each server needs its own worker: three servers with two workers send nothing, while spare
  // workers are simply not used.
  if (state().inFlight() || servers.empty() || qsizetype(servers.size()) > workers.size()) co_return;
  // Raised with no suspension since the check above, so a second call cannot slip in between. Its
  // destructor lowers the flag on every way out, early returns included.
  const InFlight inFlight;
  // Taken before the first co_await, while `anchor` is sure to exist; it is not touched again
  // after this.
  QPointer<QWidget> window(anchor->window());
  auto tell = [window](const QString& text) {
    if (window) notices::show(window, text, kShown);
  };
  auto& registry = ServiceRegistry::instance();
  // Held for the whole batch: the page that started it may be gone before it ends.
  const std::shared_ptr<WorkersRepository> credentials = registry.getShared<WorkersRepository>();
  const std::shared_ptr<HttpOrdersRepository> orders = registry.getShared<HttpOrdersRepository>();

  QStringList rigIds;
  QMap<QString, QString> reserve;   // worker → server
  QMap<QString, QString> workerOf;  // server → worker
  QList<batch_orders::Bid> bids;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    // Servers and workers are paired by position: A, B with w1, w2 give reserve {w1: A, w2: B} and
    // workerOf {A: w1, B: w2}, the second map serving to find whom to free later.
    const WorkerCredentials& worker = workers[qsizetype(i)];
    rigIds << servers[i].rigId;
    reserve.insert(worker.id, servers[i].rigId);
    workerOf.insert(servers[i].rigId, worker.id);
    bids << batch_orders::Bid{servers[i].rigId, servers[i].gpus, input.price, input.oc, worker};
  }
  // Reserved before anything goes out: a batch that cannot keep its workers is not sent.
  try {
    co_await credentials->setBindings(reserve);
  } catch (...) {
    tell(QStringLiteral("Error creating order: ") + errorText(std::current_exception()));
    co_return;
  }

  std::optional<HttpOrdersRepository::BidsOutcome> outcome;
  // Kept outside the catch block because co_await is not allowed inside one, and the freeing below
  // has to wait.
  QString error;
  const ActionProgress progress = tell;
  try {
    outcome = co_await orders->placeBids(std::move(bids), progress);
  } catch (...) {
    error = errorText(std::current_exception());
  }
  if (!outcome) {
    // Surely not taken: the workers are free again.
    const QString freeing = co_await free(*credentials, workerOf, rigIds);
    tell(QStringLiteral("Error creating order: ") + error);
    if (!freeing.isEmpty()) tell(freeing);
    co_return;
  }
  if (outcome->unknown) {
    // Nothing is known of any server: every worker stays reserved.
    qCWarning(lcBatch).noquote() << outcome->message;
    tell(outcome->message + QStringLiteral(" The batch's workers stay reserved."));
    co_return;
  }
  // Only servers reported without an order lose their worker; the rest stay bound.
  const QString freeing = co_await free(*credentials, workerOf, outcome->notRented);
  if (outcome->checked) {
    // With two servers rented out of three, the text reads "on 2 of 3 servers" followed by their
    // ids.
    tell(outcome->rented.isEmpty() ? QStringLiteral("The marketplace did not take the bids.")
                                   : QStringLiteral("The marketplace took the bids on %1 of %2 servers: %3.")
                                         .arg(outcome->rented.size())
                                         .arg(rigIds.size())
                                         .arg(outcome->rented.join(QStringLiteral(", "))));
  } else if (outcome->response && outcome->response->status != QLatin1String("ok")) {
    tell(QStringLiteral("Order creation failed"));
  } else if (outcome->response) {
    if (!outcome->response->failedToOcServers.isEmpty())
      tell(QStringLiteral("Failed to oc: ") + outcome->response->failedToOcServers.join(QStringLiteral(", ")));
    if (!outcome->response->failedToRentServers.isEmpty())
      tell(QStringLiteral("Failed to rent: ") + outcome->response->failedToRentServers.join(QStringLiteral(", ")));
    if (freeing.isEmpty()) tell(QStringLiteral("Order created successfully!"));
  }
  // A failed freeing does not undo the orders, so it is told apart from their outcome.
  if (!freeing.isEmpty()) tell(freeing);
}

}  // namespace batch_sending
