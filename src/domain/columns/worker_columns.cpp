#include "domain/columns/worker_columns.h"

namespace worker_columns {

std::vector<GridColumn> all() {
  GridColumn id = GridColumn::text(QStringLiteral("id"), QStringLiteral("ID"));
  id.width = 120;
  return {id, GridColumn::text(QStringLiteral("name"), QStringLiteral("Name")),
          GridColumn::text(QStringLiteral("password"), QStringLiteral("Password")),
          GridColumn::text(QStringLiteral("rentedServer"), QStringLiteral("Rented Server"))};
}

std::vector<GridRow> rows(const QList<WorkerCredentials>& credentials) {
  std::vector<GridRow> out;
  out.reserve(static_cast<std::size_t>(credentials.size()));
  for (const auto& c : credentials)
    out.push_back(GridRow{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}, {QStringLiteral("password"), c.password},
                          {QStringLiteral("rentedServer"), c.rentedServer}});
  return out;
}

}  // namespace worker_columns
