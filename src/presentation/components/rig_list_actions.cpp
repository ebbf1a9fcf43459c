/*
 * Keeps in-memory copies of two stored lists, each with a set of rig ids derived from it for
 * colouring rows. A right click opens a menu whose answer arrives through callbacks and may end in
 * add() or remove(). Those coroutines write to the store first, and only a successful write
 * reaches replace(), which swaps the copy, rebuilds its set and recolours the grid. Dialogs and
 * writes can outlast this object, so they hold a QPointer and check it before touching members.
 */
#include "presentation/components/rig_list_actions.h"
#include "domain/fields/server_fields.h"

#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/screens/gpu_tab/reason_dialog.h"
#include "presentation/styles/theme_follow.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcRigLists, "brimvale.rig_lists")

namespace {

// Ids not held as strings are skipped, so such an entry colours no row.
QSet<QString> rigIdSet(const std::vector<GroupListEntry>& entries) {
  QSet<QString> ids;
  for (const auto& entry : entries)
    if (entry.rigId.is_string()) ids.insert(entry.rigIdText());
  return ids;
}

// Catching here, per list, lets load() go on to the second list when the first cannot be read.
std::vector<GroupListEntry> readList(const PreferencesStore& store, const QString& key) {
  try {
    return rig_lists::read(store, key);
  } catch (const std::exception& e) {
    qCDebug(lcRigLists).noquote() << "Unreadable" << key << e.what();
    return {};
  }
}

}  // namespace

// The screen is the parent, so this object is deleted with it; the store and the grid are only
// referred to, not owned.
RigListActions::RigListActions(PreferencesStore& store, QWidget* screen, DataGrid* grid)
    : QObject(screen), store_(store), screen_(screen), grid_(grid) {}

RigListActions::~RigListActions() {
  // The open menu goes with the screen; nothing it reports on the way may reach it.
  if (menu_) disconnect(menu_, nullptr, this, nullptr);
}

void RigListActions::load() {
  watchlist_ = readList(store_, rig_lists::kWatchlist);
  blacklist_ = readList(store_, rig_lists::kBlacklist);
  watched_ = rigIdSet(watchlist_);
  blacked_ = rigIdSet(blacklist_);
}

std::optional<QString> RigListActions::rigIdOf(const GridRow& row) {
  const GridValue* value = row.find(server_fields::kRigId);
  if (!value || value->isNull()) return std::nullopt;
  return value->textForm();
}

QColor RigListActions::rowColour(const GridRow& row) const {
  const std::optional<QString> rigId = rigIdOf(row);
  if (!rigId) return QColor(Qt::transparent);
  return listColour(*rigId).value_or(QColor(Qt::transparent));
}

std::optional<QColor> RigListActions::listColour(const QString& rigId) const {
  if (watched_.contains(rigId)) return kWatchColour;
  if (blacked_.contains(rigId)) return kBlackColour;
  return std::nullopt;
}

void RigListActions::openMenu(const GridSecondaryClick& click, const QString& rigId, std::vector<MenuEntry> extra,
                              std::function<void(const QString&)> chosen) {
  QPointer<RigListActions> self(this);
  // The callbacks run after this call returns, when the caller's string may be gone, so they
  // capture a copy.
  const QString id = rigId;
  // The row stays marked while its menu, and then its reason dialog, are open.
  grid_->markRow(click.shownRow);
  // A menu answers one turn after it closes. If row A's click took mark 1 and row B's click took
  // 2, A's late answer finds markCount_ at 2 and leaves B's mark alone.
  const int mark = ++markCount_;
  const auto unmark = [self, mark] {
    if (self && self->markCount_ == mark) self->grid_->clearMarkedRow();
  };
  showMenu(click.windowPosition, id, extra, [self, id, unmark, chosen](std::optional<QString> choice) {
    if (!self) return;
    if (choice && (*choice == QStringLiteral("Watchlist") || *choice == QStringLiteral("Blacklist"))) {
      const QString listName = *choice;
      ReasonDialog::ask(listName, id, self->screen_, [self, id, listName, unmark](std::optional<QString> reason) {
        unmark();
        // An empty reason adds nothing; a reason of blanks is a reason.
        if (!self || !reason || reason->isEmpty()) return;
        // The task is dropped: a QCoro coroutine starts at once and runs on without its handle.
        self->add(listName == QStringLiteral("Watchlist") ? rig_lists::kWatchlist : rig_lists::kBlacklist, id, *reason);
      });
      return;
    }
    unmark();
    if (!choice) return;
    if (*choice == QStringLiteral("DeleteFromWatchlist")) {
      self->remove(rig_lists::kWatchlist, id);
    } else if (*choice == QStringLiteral("DeleteFromBlacklist")) {
      self->remove(rig_lists::kBlacklist, id);
    } else if (chosen) {
      // Through a copy: the handler may open a dialog whose nested loop outlives this menu.
      auto handler = chosen;
      handler(*choice);
    }
  });
}

void RigListActions::showMenu(QPoint windowPosition, const QString& rigId, const std::vector<MenuEntry>& extra,
                              std::function<void(std::optional<QString>)> done) {
  if (menu_) menu_->close();
  auto* menu = new QMenu(screen_);
  menu->setObjectName(QStringLiteral("rigContextMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool dark = theme_follow::isDark(screen_);
  menu->setStyleSheet(QStringLiteral("QMenu { padding: 0px; font-size: 14px; border: 1px solid %1; }"
                                     "QMenu::item { height: 48px; padding: 0px 24px; }")
                          .arg(dark ? QStringLiteral("#666666") : QStringLiteral("#a1a5ae")));
  const bool watched = groupListContains(watchlist_, rigId);
  const bool blacked = groupListContains(blacklist_, rigId);
  auto* watch = menu->addAction(watched ? QStringLiteral("Remove from Watchlist") : QStringLiteral("Add to Watchlist"));
  // openMenu() compares these values, not the visible texts. An extra entry must not reuse one of
  // the four, or it would be handled as a list action and not reach the caller's handler.
  watch->setData(watched ? QStringLiteral("DeleteFromWatchlist") : QStringLiteral("Watchlist"));
  auto* black = menu->addAction(blacked ? QStringLiteral("Remove from Blacklist") : QStringLiteral("Add to Blacklist"));
  black->setData(blacked ? QStringLiteral("DeleteFromBlacklist") : QStringLiteral("Blacklist"));
  for (const MenuEntry& entry : extra) menu->addAction(entry.text)->setData(entry.value);

  // Shared by the two handlers below; it stays empty when the menu is dismissed without a choice.
  auto picked = std::make_shared<std::optional<QString>>();
  connect(menu, &QMenu::triggered, menu, [picked](QAction* action) { *picked = action->data().toString(); });
  // The chosen action is reported after the menu hides, so wait one turn before answering.
  connect(menu, &QMenu::aboutToHide, this, [this, picked, done = std::move(done)] {
    QTimer::singleShot(0, this, [picked, done] { done(*picked); });
  });

  // Top-left corner at the pointer, kept inside the window.
  QWidget* win = screen_->window();
  const QSize size = menu->sizeHint();
  QPoint at = windowPosition;
  // With a window 800 wide and a menu 200 wide, a click at 750 moves to 600. The inner max keeps
  // the upper bound from going below 0, which std::clamp requires; a menu wider than the window
  // starts at 0.
  at.setX(std::clamp(at.x(), 0, std::max(0, win->width() - size.width())));
  at.setY(std::clamp(at.y(), 0, std::max(0, win->height() - size.height())));
  menu_ = menu;
  menu->popup(win->mapToGlobal(at));
}

// Any key other than the watchlist's replaces the blacklist.
void RigListActions::replace(const QString& key, std::vector<GroupListEntry> entries) {
  if (key == rig_lists::kWatchlist) {
    watchlist_ = std::move(entries);
    watched_ = rigIdSet(watchlist_);
  } else {
    blacklist_ = std::move(entries);
    blacked_ = rigIdSet(blacklist_);
  }
  grid_->refreshRowColours();
}

// Parameters are taken by value because the coroutine suspends, and references to the caller's
// strings could dangle by the time it resumes.
QCoro::Task<void> RigListActions::add(QString key, QString rigId, QString reason) {
  QPointer<RigListActions> self(this);
  PreferencesStore& store = store_;
  std::optional<std::vector<GroupListEntry>> updated;
  try {
    auto adding = rig_lists::add(store, key, rigId, reason);
    // This object may be destroyed during the wait, so from here on members are reached only after
    // checking self.
    updated = co_await std::move(adding);
  } catch (const PreferencesError& e) {
    // Only a PreferencesError is shown to the user; other standard exceptions go to the debug log.
    // Either way the in-memory list stays as it was.
    if (self) notices::show(self->screen_, QStringLiteral("Saving error: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4), notices::kRed);
    co_return;
  } catch (const std::exception& e) {
    qCDebug(lcRigLists).noquote() << "Could not change the" << key << e.what();
    co_return;
  }
  // Already on the list: nothing written, nothing shown.
  if (!updated || !self) co_return;
  replace(key, std::move(*updated));
  notices::show(screen_, QStringLiteral("Added ") + rigId + QStringLiteral(" to ") + key);
}

// Unlike add(), there is no empty result for "nothing changed": a successful call replaces the
// copy and shows the notice while this object lives.
QCoro::Task<void> RigListActions::remove(QString key, QString rigId) {
  QPointer<RigListActions> self(this);
  PreferencesStore& store = store_;
  std::vector<GroupListEntry> updated;
  try {
    auto removing = rig_lists::remove(store, key, rigId);
    updated = co_await std::move(removing);
  } catch (const PreferencesError& e) {
    if (self) notices::show(self->screen_, QStringLiteral("Saving error: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4), notices::kRed);
    co_return;
  } catch (const std::exception& e) {
    qCDebug(lcRigLists).noquote() << "Could not change the" << key << e.what();
    co_return;
  }
  if (!self) co_return;
  const bool watch = key == rig_lists::kWatchlist;
  replace(key, std::move(updated));
  notices::show(screen_, QStringLiteral("Removed ") + rigId +
                             (watch ? QStringLiteral(" from Watchlist") : QStringLiteral(" from Blacklist")));
}
