#pragma once
// The table model behind every view of a DataGrid: one column per grid column (views hide and
// order them), one row per shown row in the shown order. Data is produced only for the cells
// a view asks for.

#include "presentation/styles/grid_style.h"
#include "presentation/grid/grid_store.h"

#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <vector>

class GridTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Role {
    IsCurrentRowRole = Qt::UserRole + 1,
    IsSelectedRole,
    RowColourRole,  // the row-colour callback's colour; invalid when it gave none
    IsMarkedRole,   // the row a pop-up acts on
    LinkRole,       // link columns: the cell's address (may be empty); invalid elsewhere
    PickListRole,   // header: a select column's items when its filter is a pick list
  };
  using RowColour = std::function<QColor(const GridRow&)>;

  GridTableModel(std::vector<GridColumn> columns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  GridStore& store() { return store_; }
  const GridStore& store() const { return store_; }

  // Store row of a shown row; -1 when out of range.
  int storeRow(int shownRow) const;
  // Shown row of a store row; -1 when the filter hides it.
  int shownRow(int storeRow) const;
  const std::vector<std::uint32_t>& shownRows() const { return shown_; }
  void setShownRows(std::vector<std::uint32_t> rows);
  // Rows were added or removed in the store: colours are worked out again.
  void storeChanged();

  void setConfig(const GridConfig& config);
  void setRowColour(RowColour callback);
  // Works the row colours out again (for example after a list that decides them changed).
  void refreshRowColours();

  void setCurrentShownRow(int row);
  int currentShownRow() const { return current_; }
  void setSelectedStoreRows(const std::vector<std::uint32_t>& rows);
  // -1 for none; the mark stays with its row through sorting and filtering.
  void setMarkedStoreRow(int storeRow);
  int markedStoreRow() const { return marked_; }

 private:
  void repaintRow(int shownRow);

  GridStore store_;
  std::vector<std::uint32_t> shown_;
  std::vector<int> shownIndex_;  // store row -> shown row, built on demand
  mutable std::vector<QRgb> colours_;
  mutable std::vector<std::uint8_t> colourKnown_;
  std::vector<std::uint8_t> selected_;
  RowColour rowColour_;
  GridConfig config_;
  int current_ = -1;
  int marked_ = -1;
};
