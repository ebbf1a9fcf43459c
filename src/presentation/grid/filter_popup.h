#pragma once
// The filter pop-up: the grid's conditions as rows of column, kind and value, each change
// applied to the grid at once.

#include "domain/entities/grid_filter_condition.h"
#include "presentation/styles/grid_style.h"

#include <QDialog>
#include <utility>
#include <vector>

class QTableWidget;

class FilterPopup : public QDialog {
  Q_OBJECT
 public:
  // `columns`: field and title of each column the pop-up offers.
  FilterPopup(const GridConfig& config, std::vector<std::pair<QString, QString>> columns,
              std::vector<GridFilterCondition> conditions, QWidget* parent = nullptr);

  const std::vector<GridFilterCondition>& conditions() const { return conditions_; }
  QTableWidget* table() const { return table_; }

  void addCondition(const GridFilterCondition& condition);
  void removeCondition(int row);
  void clearConditions();

  static QString kindText(const GridTexts& texts, FilterType type);

 Q_SIGNALS:
  void conditionsChanged(const std::vector<GridFilterCondition>& conditions);

 private:
  void addRowWidgets(int row);
  void rebuild();
  void changed();

  GridConfig config_;
  std::vector<std::pair<QString, QString>> columns_;
  std::vector<GridFilterCondition> conditions_;
  QTableWidget* table_;
};
