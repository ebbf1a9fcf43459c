/*
 * Gives the shared group list page the black list's key and its refresh text.
 */
#include "presentation/screens/blacklist_screen.h"

#include "infrastructure/services/rig_lists.h"

BlacklistPage::BlacklistPage(QWidget* parent)
    : GroupListPage(rig_lists::kBlacklist, QStringLiteral("Refresh Blacklist"), parent) {
  setObjectName(QStringLiteral("blacklistPage"));
}
