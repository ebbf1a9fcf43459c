/*
 * Fills a generic grid page with the entries of one stored rig list. describe() packs the columns,
 * texts and callbacks that the GridPage base is built from; the read callback loads the entries
 * under the page's key and turns them into rows, to which an optional filler adds the extra cells.
 * The base is built before this class's members, so the callbacks hold only the page pointer and
 * reach the members when they run.
 */
#include "presentation/screens/group_list_page.h"

#include "app/service_registry.h"
#include "infrastructure/services/rig_lists.h"
#include "infrastructure/storage/preferences_store.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcListPage, "brimvale.lists")

namespace {

std::vector<GridColumn> columnsWith(const std::vector<GridColumn>& extra) {
  GridColumn rigId = GridColumn::text(QStringLiteral("rigId"), QStringLiteral("Rig ID"));
  rigId.width = 120;
  std::vector<GridColumn> columns{rigId, GridColumn::text(QStringLiteral("reason"), QStringLiteral("Reason"))};
  columns.insert(columns.end(), extra.begin(), extra.end());
  return columns;
}

}  // namespace

GridPageDescription GroupListPage::describe(GroupListPage* self, const QString& key, const QString& refreshTip,
                                            const Extra& extra) {
  GridPageDescription d;
  d.gridName = key + QStringLiteral("Grid");
  d.columns = columnsWith(extra.columns);
  d.columnFilter = false;
  // The list pages share the grid look but spread their columns over the whole width.
  d.fitColumnsToWidth = true;
  // Must not run before the constructor's body: `key_` and `store_` don't exist yet while
  // describe() is evaluated.
  d.read = [self] {
    self->entries_ = rig_lists::read(self->store_, self->key_);
    return self->_buildRows();
  };
  d.log = lcListPage;
  d.reloadFailure = QStringLiteral("Unreadable %1 ").arg(key);
  d.failureSubject = QStringLiteral("The list could not be read");
  // Tested on the argument, since `extra_` is not built yet; without a handler `d.chosen` stays
  // unset.
  if (extra.chosen) d.chosen = [self](const GridRow& row) {
      // Through a copy: choosing may rebuild the page's rows.
      const auto chosen = self->extra_.chosen;
      chosen(row);
    };
  d.refreshTip = refreshTip;
  d.refreshName = QStringLiteral("refreshListButton");
  d.hint = extra.hint;
  d.gridMargins = QMargins(8, 8, 8, 8);
  return d;
}

GroupListPage::GroupListPage(QString key, QString refreshTip, QWidget* parent, Extra extra)
    : GridPage(describe(this, key, refreshTip, extra), parent),
      key_(std::move(key)),
      extra_(std::move(extra)),
      store_(ServiceRegistry::instance().get<PreferencesStore>()) {
  // Comes last, when the members that the read callback uses are in place.
  start();
}

std::vector<GridColumn> GroupListPage::_buildColumns() const { return columnsWith(extra_.columns); }

std::vector<GridRow> GroupListPage::_buildRows() const {
  std::vector<GridRow> rows;
  rows.reserve(entries_.size());
  for (const auto& entry : entries_)
    rows.push_back(GridRow{{QStringLiteral("rigId"), entry.rigIdText()}, {QStringLiteral("reason"), entry.reasonText()}});
  // Called once all rows exist, so the filler can match row i to entry i.
  if (extra_.fill) extra_.fill(rows);
  return rows;
}
