#pragma once
// The "Black list" tab: the rigs the renter wants to avoid, with their reasons.

#include "presentation/screens/group_list_page.h"

class BlacklistPage : public GroupListPage {
  Q_OBJECT
 public:
  explicit BlacklistPage(QWidget* parent = nullptr);
  void _loadBlacklistData() { _loadData(); }
};
