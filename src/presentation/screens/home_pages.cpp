/*
 * Holds the fixed table of tab labels with the functions that build their pages, and builds the
 * title row of the header. The home screen fills its tab bar from the labels and calls the
 * matching function when a tab is selected, so a position in the table is both the tab's index and
 * the page's.
 */
#include "presentation/screens/home_pages.h"

#include "presentation/components/price_balance.h"
#include "presentation/screens/blacklist_screen.h"
#include "presentation/screens/flashbid/flashbid_screen.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/marlo/offers_screen.h"
#include "presentation/screens/settings_screen.h"
#include "presentation/screens/watchlist_screen.h"
#include "presentation/screens/worker_list/workerlist_page.h"

#include <QHBoxLayout>
#include <QWidget>

namespace home_pages {

const std::vector<Tab>& tabs() {
  // Built on the first call and kept from then on. The functions create a page only when called,
  // so reading the labels builds none.
  static const std::vector<Tab> list = {
      {QStringLiteral("GPU"), [](QWidget* parent) -> QWidget* { return new MainTab(parent); }},
      {QStringLiteral("Flash bid"), [](QWidget* parent) -> QWidget* { return new FlashbidScreen(parent); }},
      {QStringLiteral("Worker list"), [](QWidget* parent) -> QWidget* { return new WorkerlistPage(parent); }},
      {QStringLiteral("MARLO"), [](QWidget* parent) -> QWidget* { return new OffersScreen(parent); }},
      {QStringLiteral("Watch list"), [](QWidget* parent) -> QWidget* { return new WatchlistPage(parent); }},
      {QStringLiteral("Black list"), [](QWidget* parent) -> QWidget* { return new BlacklistPage(parent); }},
      {QStringLiteral("Settings"), [](QWidget* parent) -> QWidget* { return new SettingsPage(parent); }},
  };
  return list;
}

QWidget* buildHeaderTitle(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("headerTitle"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(24);
  // Both texts are children of the row, and the row is a child of `parent`, so deleting the parent
  // frees them all.
  layout->addWidget(new BalanceText(row));
  layout->addWidget(new PriceText(row));
  return row;
}

}  // namespace home_pages
