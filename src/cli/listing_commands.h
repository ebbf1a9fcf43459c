#pragma once
// The rows of each listing command, fetched through the same repositories the desktop grids use
// and paired with those grids' columns.

#include "cli/listing.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace cli {

// `command` is one of listingCommands(). The workers' passwords are left out unless asked for:
// what a command prints ends up in terminals, pipes and logs. Throws what the repository throws,
// or a refusal when the command needs a sign-in or key that is not stored.
QCoro::Task<Listing> fetchListing(QString command, bool showPasswords);

// Throws a refusal (exit code 3) naming what to do when no sign-in is stored.
void requireSignIn();

}  // namespace cli
