#pragma once
// A read-only page of one rig list (watch list or black list): a refresh button and a grid of
// rig ids and reasons in the stored order. It reads the store when built and when refreshed.

#include "domain/rules/group_list.h"
#include "presentation/grid_page/grid_page.h"

#include <functional>

class PreferencesStore;

class GroupListPage : public GridPage {
  Q_OBJECT
 public:
  // What a list page shows beyond rig ids and reasons (the watch list's alert limits).
  struct Extra {
    std::vector<GridColumn> columns;
    // Adds the extra columns' cells to the rows, one per entry in order; runs at every load.
    std::function<void(std::vector<GridRow>&)> fill;
    // A row chosen (clicked twice, or Enter); without it choosing a row does nothing.
    std::function<void(const GridRow&)> chosen;
    QString hint;  // shown in the top bar
  };

  // `key` is the preference key of the list; `refreshTip` the refresh button's tooltip.
  GroupListPage(QString key, QString refreshTip, QWidget* parent = nullptr, Extra extra = {});

  const std::vector<GroupListEntry>& entries() const { return entries_; }

  // Reads the list and shows it; an unreadable list leaves the page as it was.
  void _loadData() { reload(); }

 protected:
  std::vector<GridColumn> _buildColumns() const;
  std::vector<GridRow> _buildRows() const;

 private:
  static GridPageDescription describe(GroupListPage* self, const QString& key, const QString& refreshTip, const Extra& extra);

  QString key_;
  Extra extra_;
  PreferencesStore& store_;
  std::vector<GroupListEntry> entries_;
};
