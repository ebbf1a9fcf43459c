#include "presentation/screens/watchlist_screen.h"

#include "app/service_registry.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "infrastructure/services/watch_alert_settings.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/alert_limit_dialog.h"

#include <QPointer>

namespace {

const QString kAlertField = QStringLiteral("alertBelow");

GroupListPage::Extra alertColumn(WatchlistPage* page) {
  GroupListPage::Extra extra;
  extra.columns.push_back(GridColumn::number(kAlertField, QStringLiteral("Alert below"), QStringLiteral("#,###.####")));
  extra.fill = [](std::vector<GridRow>& rows) {
    const auto limits = watch_alerts::readLimits(ServiceRegistry::instance().get<PreferencesStore>());
    for (GridRow& row : rows) {
      const GridValue* rigId = row.find(QStringLiteral("rigId"));
      const auto limit = rigId ? limits.find(rigId->textForm()) : limits.end();
      if (limit != limits.end()) row.set(kAlertField, limit->second);
    }
  };
  // The page is still being built here, so no guarded pointer can be made to it yet; the grid
  // only calls this while the page lives.
  extra.chosen = [page](const GridRow& row) {
    const GridValue* rigId = row.find(QStringLiteral("rigId"));
    if (rigId && !rigId->textForm().isEmpty()) page->editLimit(rigId->textForm());
  };
  extra.hint = QStringLiteral("Choose a rig (click it twice) to be alerted when its price falls below a limit.");
  return extra;
}

}  // namespace

WatchlistPage::WatchlistPage(QWidget* parent)
    : GroupListPage(rig_lists::kWatchlist, QStringLiteral("Refresh Watchlist"), parent, alertColumn(this)) {
  setObjectName(QStringLiteral("watchlistPage"));
}

AlertLimitDialog* WatchlistPage::editLimit(const QString& rigId) {
  const auto limits = watch_alerts::readLimits(ServiceRegistry::instance().get<PreferencesStore>());
  const auto current = limits.find(rigId);
  QPointer<WatchlistPage> self(this);
  return AlertLimitDialog::ask(rigId, current == limits.end() ? std::nullopt : std::optional<double>(current->second), this,
                               [self, rigId](AlertLimitDialog::Choice choice) {
                                 if (self) self->setLimit(rigId, choice);
                               });
}

QCoro::Task<void> WatchlistPage::setLimit(QString rigId, std::optional<double> limit) {
  QPointer<WatchlistPage> self(this);
  PreferencesStore& store = ServiceRegistry::instance().get<PreferencesStore>();
  std::exception_ptr error;
  try {
    co_await watch_alerts::setLimit(store, rigId, limit);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    notices::show(this, QStringLiteral("The alert was not saved: ") + errorText(error), std::chrono::seconds(4), notices::kRed);
    co_return;
  }
  _loadData();
  notices::show(this, limit ? QStringLiteral("Alert for %1 below %2 per GPU").arg(rigId, watch_alerts::dollars(*limit))
                            : QStringLiteral("Alert for %1 cleared").arg(rigId));
}
