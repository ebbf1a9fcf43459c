/*
 * Holds the one definition of lcPrefs, which the header only declares.
 */
#include "infrastructure/storage/preferences_log.h"

Q_LOGGING_CATEGORY(lcPrefs, "brimvale.preferences")
