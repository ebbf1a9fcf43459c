#pragma once
// What a grid page is made of: its columns and saved view, where its rows come from, how they
// look and what choosing one does. GridPage builds the rest (first fill, reloads, the saved view,
// the theme, the refresh button, the loading indicator, why the grid is empty); a screen gives
// this and what is truly its own.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_table.h"
#include "presentation/grid/grid_types.h"

#include <QLoggingCategory>
#include <QMargins>
#include <QString>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

// One answer of a feed: a whole table, or rows (and, for a paged feed, how many there are in all).
struct GridPageRows {
  GridTable table;
  std::vector<GridRow> rows;
  std::int64_t total = 0;
};

// A feed that answers with one whole table.
QCoro::Task<GridPageRows> wholeTable(QCoro::Task<GridTable> table);

struct GridPageDescription {
  QString gridName;  // the grid's object name
  std::vector<GridColumn> columns;
  GridSelectionMode selection = GridSelectionMode::Single;
  bool columnFilter = true;
  bool fitColumnsToWidth = false;
  // The key of the page's saved view ("servers_filters"); none when empty.
  QString viewKey;

  // Rows of a feed: the page at `offset` (0 unless paged)...
  std::function<QCoro::Task<GridPageRows>(std::int64_t offset)> fetch;
  // ...fetched `pageSize` at a time, with page controls under the grid, when above 0. A paged
  // page shows a progress panel while a page loads and its failure with "Try again" in its place.
  int pageSize = 0;
  bool hidePagesWhenEmpty = false;
  // ...or rows of a list this program keeps, read at once; throws when the list is unreadable.
  std::function<std::vector<GridRow>()> read;

  // The log of the page and the start of its lines. A failed reload writes its line; a paged
  // page's failed load writes `firstFillFailure`'s. A first fill of a page that is not paged
  // writes none: the grid itself says why.
  const QLoggingCategory& (*log)() = nullptr;
  QtMsgType logLevel = QtDebugMsg;
  QString reloadFailure;
  QString firstFillFailure;
  // What the rows are, for the empty grid's explanation ("The servers could not be loaded").
  QString failureSubject;
  // A setting the rows cannot do without: what to tell when it is missing, empty when present.
  std::function<QString()> missingSetting;

  std::function<QColor(const GridRow&)> rowColour;
  // A row chosen (clicked on the current row, or Enter); nothing when absent.
  std::function<void(const GridRow&)> chosen;
  std::function<void(const GridSecondaryClick&)> secondaryClick;

  // The bar above the grid: a refresh button at its right, a hint and the screen's own buttons
  // at its left. No bar when `refreshTip` is empty.
  QString refreshTip;
  QString refreshName;
  QString hint;
  QMargins barMargins{8, 4, 8, 0};
  int topGap = 0;     // above the bar
  int barGap = 0;     // between the bar and the grid
  QMargins gridMargins{0, 0, 0, 0};
};
