#pragma once
// Every rentable server of the marketplace in one read-only grid. Rows of watched rigs are
// green, of black-listed rigs red; a right click adds a rig to or removes it from either list;
// choosing a row opens the order dialog, and closing it reloads the whole GPU tab.

#include "domain/entities/grid_column.h"
#include "domain/rules/group_list.h"
#include "presentation/components/rig_list_actions.h"
#include "presentation/grid_page/grid_page.h"

#include <QDialog>
#include <QMenu>
#include <functional>
#include <optional>

class RentRepository;

class ServersScreen : public GridPage {
  Q_OBJECT
 public:
  using Operation = std::function<void()>;
  using Handover = std::function<void(Operation)>;

  static inline const QString kViewKey = QStringLiteral("servers_filters");

  // `setUpdate` receives the reload, `updateAll` is the host's reload of both grids (run after
  // the order dialog closes), `setSave` receives the save-view operation.
  ServersScreen(Handover setUpdate, Operation updateAll, Handover setSave, QWidget* parent = nullptr);

  static std::vector<GridColumn> _initializeColumns();

  // The reload; finishes once the rows are replaced or the failure is logged.
  QCoro::Task<void> _fetchAndInitializeRows() { return reload(); }
  void _saveFiltersAndSort() { saveView(); }

  // The list operations behind the right-click menu; each finishes once the list is written,
  // the screen's copy replaced and the notice shown.
  QCoro::Task<void> _handleAddToWatchlist(QString rigId, QString reason);
  QCoro::Task<void> _handleAddToBlacklist(QString rigId, QString reason);
  QCoro::Task<void> _handleRemoveFromWatchlist(QString rigId);
  QCoro::Task<void> _handleRemoveFromBlacklist(QString rigId);

  // Colour of a row by its rig id: green on the watch list, else red on the black list.
  QColor rowColour(const GridRow& row) const;

  const std::vector<GroupListEntry>& watchlist() const;
  const std::vector<GroupListEntry>& blacklist() const;
  // The open right-click menu or order dialog, for tests and screen readers.
  QMenu* contextMenu() const;
  QDialog* orderDialog() const { return openDialogNow(); }

  static inline const QColor kWatchColour = RigListActions::kWatchColour;
  static inline const QColor kBlackColour = RigListActions::kBlackColour;

 private:
  static GridPageDescription describe(ServersScreen* self);
  void _handleOrder(const GridRow& row);
  void _handleAction(const GridSecondaryClick& click);

  Operation updateAll_;
  RentRepository& repository_;
  RigListActions* lists_ = nullptr;
};
