#pragma once
// Stores a secret as the program does once it was obtained or entered at a marketplace: bound to
// the address of that marketplace's service, so the program sends it there and nowhere else.

#include "infrastructure/net/endpoints.h"
#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/storage/preferences_store.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace test_support {

// `key` is "auth_token", "userAuthKey" or "hiveKey"; `marketUrl` the marketplace's address (the
// demo marketplace's, or a test peer's).
inline QCoro::Task<void> storeCredential(PreferencesStore& store, QString key, QString value, QString marketUrl) {
  co_await credential_origins::write(store, key, value, Endpoints::forMarketUrl(marketUrl));
}

inline QCoro::Task<void> storeCredential(PreferencesStore& store, QString key, QString value, std::string marketUrl) {
  co_await credential_origins::write(store, key, value, Endpoints::forMarketUrl(QString::fromStdString(marketUrl)));
}

}  // namespace test_support
