#include "presentation/screens/watchlist_alert_watcher.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "presentation/elements/desktop_notices.h"
#include "presentation/screens/gpu_tab/servers_screen.h"

#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcAlerts, "brimvale.alerts")

namespace {

// More alerts than this at once are told as one, so a reload cannot flood the desktop.
constexpr std::size_t kToldOneByOne = 3;

}  // namespace

WatchlistAlertWatcher::WatchlistAlertWatcher(QWidget* home)
    : QObject(home),
      home_(home),
      repository_(ServiceRegistry::instance().get<RentRepository>()),
      store_(ServiceRegistry::instance().get<PreferencesStore>()) {
  QPointer<WatchlistAlertWatcher> self(this);
  observer_ = repository_.watchServers([self](const GridTable& servers) {
    if (self) self->judge(servers);
  });
  tick_.setInterval(std::chrono::minutes(1));
  connect(&tick_, &QTimer::timeout, this, &WatchlistAlertWatcher::onMinute);
  tick_.start();
}

WatchlistAlertWatcher::~WatchlistAlertWatcher() { repository_.unwatchServers(observer_); }

void WatchlistAlertWatcher::judge(const GridTable& servers) {
  quietMinutes_ = 0;
  std::set<QString> watched;
  try {
    for (const auto& entry : rig_lists::read(store_, rig_lists::kWatchlist)) watched.insert(entry.rigIdText());
  } catch (const std::exception& e) {
    qCDebug(lcAlerts).noquote() << "The watch list is unreadable:" << e.what();
    return;
  }
  const std::map<QString, double> limits = watch_alerts::readLimits(store_);
  tell(tracker_.update(watched, watch_alerts::observe(servers, watched), limits));
}

void WatchlistAlertWatcher::tell(const std::vector<watch_alerts::Alert>& alerts) {
  if (alerts.empty() || !home_) return;
  if (alerts.size() <= kToldOneByOne) {
    for (const auto& alert : alerts) {
      told_ << alert.text();
      desktop_notices::show(home_, alert.title(), alert.text());
      Q_EMIT alerted(alert.text());
    }
    return;
  }
  QStringList rigs;
  for (const auto& alert : alerts) {
    if (!rigs.contains(alert.rigId)) rigs << alert.rigId;
  }
  const QString text = QStringLiteral("%1 watch-listed rigs are free or below your price: %2.")
                           .arg(rigs.size())
                           .arg(rigs.join(QStringLiteral(", ")));
  told_ << text;
  desktop_notices::show(home_, QStringLiteral("Watch list"), text);
  Q_EMIT alerted(text);
}

void WatchlistAlertWatcher::onMinute() {
  const int every = watch_alerts::reloadMinutes(store_);
  if (every <= 0) {
    quietMinutes_ = 0;
    return;
  }
  if (++quietMinutes_ < every || reloading_) return;
  reloadNow();
}

QCoro::Task<void> WatchlistAlertWatcher::reloadNow() {
  if (reloading_) co_return;
  reloading_ = true;
  quietMinutes_ = 0;
  QPointer<WatchlistAlertWatcher> self(this);
  // The servers screen's own reload keeps its grid current; it logs its failures itself.
  QPointer<ServersScreen> screen = home_ ? home_->findChild<ServersScreen*>() : nullptr;
  if (screen) {
    co_await screen->_fetchAndInitializeRows();
  } else {
    RentRepository& repository = repository_;
    std::exception_ptr error;
    try {
      co_await repository.fetchRentServers();
    } catch (...) {
      error = std::current_exception();
    }
    if (error) qCDebug(lcAlerts).noquote() << QStringLiteral("Error fetching rent servers: ") + errorText(error);
  }
  if (self) self->reloading_ = false;
}
