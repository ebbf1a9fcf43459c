#pragma once
// The one log category of the preferences store and the parts it is made of, so a support
// request finds everything about stored settings and secrets under one name.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPrefs)
