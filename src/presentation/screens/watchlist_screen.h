#pragma once
// The "Watch list" tab: the rigs the renter marked as interesting, with their reasons and the
// price per GPU below which each is worth an alert ("Alert below"; a rig is chosen to set it).

#include "presentation/screens/group_list_page.h"

#include <qcoro/qcorotask.h>

class AlertLimitDialog;

class WatchlistPage : public GroupListPage {
  Q_OBJECT
 public:
  explicit WatchlistPage(QWidget* parent = nullptr);
  void _loadWatchlistData() { _loadData(); }

  // Opens the dialog for the rig's limit (what choosing its row does).
  AlertLimitDialog* editLimit(const QString& rigId);
  // Stores the rig's new limit (none: no limit), shows it and says so.
  QCoro::Task<void> setLimit(QString rigId, std::optional<double> limit);
};
