#pragma once
// The small query form of the listing commands:
//   --where 'gpuram>=24 on_demand_ormix_usd_gpu<0.5 net_cc=DE'
// space-separated conditions `field OP value` with OP one of >= <= != = > < ~ (~: contains,
// ignoring case); all must hold. A number compares as a number when both the cell and the value
// are numbers, anything else as text. `--sort field` ascending, `--sort -field` descending (cells
// without a value last either way), then `--limit N`.

#include "cli/listing.h"

#include <QString>
#include <optional>
#include <vector>

namespace cli {

struct Condition {
  enum class Op { AtLeast, AtMost, NotEqual, Equal, Above, Below, Contains };
  std::size_t column = 0;
  Op op = Op::Equal;
  QString text;                   // as written
  std::optional<double> number;   // the value read as a number, when it is one
};

struct SortKey {
  std::size_t column = 0;
  bool descending = false;
};

struct RowQuery {
  std::vector<Condition> where;
  std::optional<SortKey> sort;
  std::optional<std::size_t> limit;
};

// Each throws a usage error (exit code 2) naming the fault; an unknown field lists the known ones.
std::vector<Condition> parseWhere(const QString& text, const std::vector<GridColumn>& columns);
SortKey parseSort(const QString& text, const std::vector<GridColumn>& columns);
std::size_t parseLimit(const QString& text);

bool matches(const Listing& listing, std::size_t row, const Condition& condition);
// The rows to show, in the order to show them.
std::vector<std::size_t> selectRows(const Listing& listing, const RowQuery& query);

}  // namespace cli
