// The renter's secrets belong to the address they were obtained or entered for: a store with a
// real file and the real keyring, read for the same and for other addresses.

#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/services/settings_service.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <gtest/gtest.h>

using test_support::await;
namespace origins = credential_origins;

namespace {

// An origin is the scheme, the host in lower case and a port that is always spelled out: 443 is
// filled in for https and 80 for http, and the path is dropped. This makes two spellings of one
// address compare equal. A text without a scheme has no origin and gives an empty string.
TEST(CredentialOrigins, TheOriginOfAnAddress) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"https://ormix.market", "https://ormix.market:443"},
      {"https://ORMIX.market/webapi", "https://ormix.market:443"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080"},
      {"http://localhost", "http://localhost:80"},
      {"https://ormix.market:8443", "https://ormix.market:8443"},
      {"ormix.market", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(origins::originOf(url), origin) << url.toStdString();
}

TEST(CredentialOrigins, ASecretIsReadOnlyForTheAddressItWasStoredFor) {
  TempConfig config;
  auto store = config.open();
  const Endpoints here = Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:8080"));
  const Endpoints samePortOtherHost = Endpoints::forMarketUrl(QStringLiteral("http://localhost:8080"));
  const Endpoints otherPort = Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:8081"));
  // Host and port are the same as in the first address; the scheme alone must keep the secret
  // back.
  const Endpoints otherScheme = Endpoints::forMarketUrl(QStringLiteral("https://127.0.0.1:8080"));
  for (const QString& key : {origins::kSignInToken, origins::kMarketApiKey, origins::kHiveToken}) {
    SCOPED_TRACE(key.toStdString());
    // The write is waited for, because the reads below expect both the secret and its origin to be
    // in place.
    await(origins::write(*store, key, QStringLiteral("secret-") + key, here));
    EXPECT_EQ(origins::read(*store, key, here), QStringLiteral("secret-") + key);
    for (const Endpoints& elsewhere : {samePortOtherHost, otherPort, otherScheme, Endpoints::production()}) {
      EXPECT_EQ(origins::read(*store, key, elsewhere), std::nullopt) << elsewhere.marketWebBase.toStdString();
      // A refused read looks the same as a missing secret, as both give nullopt. This call tells
      // them apart: something is stored, but for another address.
      EXPECT_TRUE(origins::storedElsewhere(*store, key, elsewhere));
    }
    // Reopened, as the next start does: the binding is in the file, the secret in the keyring.
    auto reopened = config.open();
    EXPECT_EQ(origins::read(*reopened, key, here), QStringLiteral("secret-") + key);
    EXPECT_EQ(origins::read(*reopened, key, otherPort), std::nullopt);
    await(origins::remove(*store, key));
    EXPECT_EQ(origins::read(*store, key, here), std::nullopt);
    // Removing a secret must also remove the origin kept beside it under its own key.
    EXPECT_FALSE(store->contains(origins::originKey(key)));
  }
  EXPECT_FALSE(config.fileText().contains("secret-")) << "secrets stay in the keyring";
}

TEST(CredentialOrigins, ASecretStoredBeforeOriginsWereKeptBelongsToTheProductionService) {
  TempConfig config;
  auto store = config.open();
  // Stored directly instead of through origins::write, so no origin is recorded. A secret without
  // an origin is then read as belonging to production, and to no other address.
  await(store->setString(origins::kSignInToken, QStringLiteral("old-token")));
  EXPECT_EQ(origins::read(*store, origins::kSignInToken, Endpoints::production()), QStringLiteral("old-token"));
  EXPECT_EQ(origins::read(*store, origins::kSignInToken, Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:9"))),
            std::nullopt);
}

TEST(CredentialOrigins, TheSignInAndTheSettingsFollowTheAddressOfThisRun) {
  TempConfig config;
  auto store = config.open();
  // The current endpoints are shared by the whole process. They are put back at the end, or later
  // tests in the same run would work against a local address.
  const Endpoints saved = Endpoints::current();
  // Has to come before the saves: saveToken and saveSettings take no address, so the secrets are
  // bound to the one current at that moment.
  Endpoints::setCurrent(Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:8080")));
  TokenStorageRepositoryImpl tokens(*store);
  await(tokens.saveToken(QStringLiteral("tok")));
  SettingsService settings(*store);
  await(settings.saveSettings(QStringLiteral("api-key"), QStringLiteral("hive-token"), QStringLiteral("42")));
  EXPECT_EQ(await(tokens.getToken()), QStringLiteral("tok"));

  // Started against another marketplace: no sign-in, no keys; the farm id is no secret.
  Endpoints::setCurrent(Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:9090")));
  // A new service stands for a new start, and its fields are read after init has loaded them for
  // the current address. The token repository is the same object throughout, so getToken has to
  // check the address at each call.
  SettingsService elsewhere(*store);
  await(elsewhere.init());
  EXPECT_EQ(await(tokens.getToken()), std::nullopt);
  EXPECT_EQ(elsewhere.userAuthKey, std::nullopt);
  EXPECT_EQ(elsewhere.hiveKey, std::nullopt);
  EXPECT_EQ(elsewhere.farmId, QStringLiteral("42"));

  // Back home, all is there.
  Endpoints::setCurrent(Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:8080")));
  // The run against the other address hid the secrets but did not delete them, so returning to the
  // first address brings them back without saving again.
  SettingsService home(*store);
  await(home.init());
  EXPECT_EQ(home.userAuthKey, QStringLiteral("api-key"));
  EXPECT_EQ(home.hiveKey, QStringLiteral("hive-token"));
  Endpoints::setCurrent(saved);
}

}  // namespace
