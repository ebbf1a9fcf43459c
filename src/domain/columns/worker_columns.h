#pragma once
// The columns of the worker list, in display order; the command line lists workers with them too.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_row.h"
#include "domain/entities/worker_credentials.h"

#include <QList>

#include <vector>

namespace worker_columns {

std::vector<GridColumn> all();
// One row per kept worker, in the kept order.
std::vector<GridRow> rows(const QList<WorkerCredentials>& credentials);

}  // namespace worker_columns
