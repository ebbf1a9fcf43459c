#include "presentation/screens/flashbid/worker_creation.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "presentation/elements/notices.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcWorkerCreation, "brimvale.workers.create")

namespace worker_creation {

QCoro::Task<void> saveWorkers(QWidget* anchor) {
  // The page may be left while HiveOS answers; the window stays and still shows the outcome.
  QPointer<QWidget> window(anchor->window());
  QString notice;
  const ActionProgress progress = [window](const QString& text) {
    if (window) notices::show(window, text, std::chrono::seconds(4));
  };
  try {
    const std::shared_ptr<WorkersRepository> workers = ServiceRegistry::instance().getShared<WorkersRepository>();
    const ActionOutcome outcome = co_await workers->fetchAndSaveWorkers(progress);
    // What a check after a lost answer found is told as found.
    notice = outcome.checked || !outcome.done() ? outcome.message : QString::fromLatin1(kSaved);
  } catch (const HiveSettingsMissing& e) {
    qCDebug(lcWorkerCreation).noquote() << e.message();
    notice = QString::fromLatin1(kSettingsMissing);
  } catch (const AppException& e) {
    // The message never holds a password: the reply's faults are named by key and place only.
    qCDebug(lcWorkerCreation).noquote() << e.message();
    notice = QString::fromLatin1(kFailed);
  } catch (const std::exception& e) {
    qCDebug(lcWorkerCreation) << "creating workers failed:" << e.what();
    notice = QString::fromLatin1(kFailed);
  }
  if (window) notices::show(window, notice, std::chrono::seconds(4));
}

}  // namespace worker_creation
