#pragma once
// A read-only page of one rig list (watch list or black list): a refresh button and a grid of
// rig ids and reasons in the stored order. It reads the store when built and when refreshed.

#include "infrastructure/services/utils/group_list.h"
#include "presentation/grid/grid_state_handle.h"

#include <QWidget>

class DataGrid;
class PreferencesStore;
class QToolButton;

class GroupListPage : public QWidget {
  Q_OBJECT
 public:
  // `key` is the preference key of the list; `refreshTip` the refresh button's tooltip.
  GroupListPage(QString key, QString refreshTip, QWidget* parent = nullptr);

  DataGrid* grid() const { return grid_; }
  QToolButton* refreshButton() const { return refresh_; }
  const std::vector<GroupListEntry>& entries() const { return entries_; }

  // Reads the list and shows it; an unreadable list leaves the page as it was.
  void _loadData();

 protected:
  static std::vector<GridColumn> _buildColumns();
  std::vector<GridRow> _buildRows() const;
  void _refreshGridRows();

 private:
  void followTheme();

  QString key_;
  PreferencesStore& store_;
  std::vector<GroupListEntry> entries_;
  DataGrid* grid_ = nullptr;
  GridStateHandle handle_;
  QToolButton* refresh_ = nullptr;
};
