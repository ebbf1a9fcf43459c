#pragma once
// The "Watch list" tab: the rigs the renter marked as interesting, with their reasons.

#include "presentation/screens/group_list_page.h"

class WatchlistPage : public GroupListPage {
  Q_OBJECT
 public:
  explicit WatchlistPage(QWidget* parent = nullptr);
  void _loadWatchlistData() { _loadData(); }
};
