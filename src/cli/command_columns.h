#pragma once
// The columns each listing command shows: those of the desktop grid that shows the same rows.

#include "domain/entities/grid_column.h"

#include <QString>
#include <vector>

namespace cli::command_columns {

// `command` is one of listingCommands(); the workers' include their passwords' column.
std::vector<GridColumn> of(const QString& command);

}  // namespace cli::command_columns
