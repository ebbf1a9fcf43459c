#pragma once
// The seven tabs of the home screen, in order, and what builds each page.

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace home_pages {

struct Tab {
  QString label;
  std::function<QWidget*(QWidget* parent)> build;
};

const std::vector<Tab>& tabs();

// The header's title row (balances and coin prices).
QWidget* buildHeaderTitle(QWidget* parent);

}  // namespace home_pages
