#pragma once
// The watch list and the black list as a grid of rigs uses them: the screen's copies of both
// lists and the row colours they give, and the right-click menu of a row that adds its rig to a
// list (asking for the reason) or removes it. The servers grid and the spot-auction grid share
// it; each adds its own entries to the menu.

#include "domain/entities/grid_row.h"
#include "domain/rules/group_list.h"
#include "presentation/grid/grid_types.h"

#include <QColor>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class DataGrid;
class PreferencesStore;
class QWidget;

class RigListActions : public QObject {
  Q_OBJECT
 public:
  struct MenuEntry {
    QString text;
    QString value;
  };

  static inline const QColor kWatchColour{4, 127, 23, 178};
  static inline const QColor kBlackColour{255, 0, 0, 178};

  // `screen` shows the menu, the reason dialog and the notices; `grid` is the grid whose rows
  // are coloured by the lists and marked while their menu is open.
  RigListActions(PreferencesStore& store, QWidget* screen, DataGrid* grid);
  ~RigListActions() override;

  // Reads both stored lists; an unreadable list counts as empty.
  void load();
  const std::vector<GroupListEntry>& watchlist() const { return watchlist_; }
  const std::vector<GroupListEntry>& blacklist() const { return blacklist_; }

  // The row's rig id: the text form of its "rig_id" cell; none when the row has none.
  static std::optional<QString> rigIdOf(const GridRow& row);
  // Watch-list colour, else black-list colour, else none.
  std::optional<QColor> listColour(const QString& rigId) const;
  // The same for a row, by its rig id; transparent when it has none or is on neither list.
  QColor rowColour(const GridRow& row) const;

  // The row's menu at the click: the two list entries for `rigId`, then `extra`. The list
  // entries are carried out here; `chosen` gets the value of an extra entry.
  void openMenu(const GridSecondaryClick& click, const QString& rigId, std::vector<MenuEntry> extra = {},
                std::function<void(const QString&)> chosen = {});
  QMenu* menu() const { return menu_; }

  // Each finishes once the list is written, the copy replaced, the rows recoloured and the
  // notice shown. Adding a rig that is listed already writes and shows nothing.
  QCoro::Task<void> add(QString key, QString rigId, QString reason);
  QCoro::Task<void> remove(QString key, QString rigId);

 private:
  void showMenu(QPoint windowPosition, const QString& rigId, const std::vector<MenuEntry>& extra,
                std::function<void(std::optional<QString>)> done);
  void replace(const QString& key, std::vector<GroupListEntry> entries);

  PreferencesStore& store_;
  QWidget* screen_;
  DataGrid* grid_;
  std::vector<GroupListEntry> watchlist_;
  std::vector<GroupListEntry> blacklist_;
  QSet<QString> watched_;
  QSet<QString> blacked_;
  QPointer<QMenu> menu_;
  int markCount_ = 0;  // right clicks so far; a finished menu clears only its own mark
};
