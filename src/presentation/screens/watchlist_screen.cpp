#include "presentation/screens/watchlist_screen.h"

#include "infrastructure/services/rig_lists.h"

WatchlistPage::WatchlistPage(QWidget* parent)
    : GroupListPage(rig_lists::kWatchlist, QStringLiteral("Refresh Watchlist"), parent) {
  setObjectName(QStringLiteral("watchlistPage"));
}
