#pragma once
// Saved views of a grid under one preference key: the grid's arrangement handed to, and taken
// from, the saved-view store (which owns the stored form). The servers, orders and spot-auction
// screens run these three over their own key.
//
// A stored text that is not a list of well-formed views stops all three at the reading step:
// nothing is applied and nothing is written, so the text stays as it was.


#include <QString>
#include <qcoro/qcorotask.h>

class DataGrid;
class PreferencesStore;

class SavedViews {
 public:
  // Stores the grid's visible columns (order and widths), conditions and sort as the "Default"
  // view: in place of the first such view, or appended. The returned task finishes once the
  // write is done; screens need not wait for it. A failed write is logged, never thrown.
  static QCoro::Task<void> saveFiltersAndSort(DataGrid* grid, PreferencesStore& store, QString key);

  // Applies the stored "Default" view: columns and widths at once, then (after the current
  // frame) the conditions and the sort.
  static void loadFiltersAndSort(DataGrid* grid, const PreferencesStore& store, const QString& key);

  // Applies only the stored sort, after the current frame.
  static void loadSort(DataGrid* grid, const PreferencesStore& store, const QString& key);
};
