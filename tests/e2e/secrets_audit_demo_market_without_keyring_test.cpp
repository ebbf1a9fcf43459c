// The secrets audit on a desktop session where no keyring answers (this test runs on a session
// bus of its own on which no secret service can start): the person is told once, the secrets are
// kept for this run only, and none of them is written anywhere.

#include "e2e/secrets_audit.h"

namespace {

using SecretsAuditWithoutKeyring = secrets_audit::Audit;

TEST_F(SecretsAuditWithoutKeyring, SaysSoOnceAndKeepsEverySecretForThisRunOnly) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "runs on a session bus of its own";
  const QStringList secrets = runSession();
  ASSERT_GE(secrets.size(), 19) << "password, token, two keys, five template fields, ten workers";
  expectFoundNowhere(secrets);

  PreferencesStore& store = *app.runtime().store;
  for (const char* key : {"auth_token", "userAuthKey", "hiveKey"}) {
    EXPECT_TRUE(store.contains(key)) << key;
    EXPECT_TRUE(store.keptForThisRunOnly(key)) << key;
  }
  const QStringList told = recorder->shown().filter("keyring");
  EXPECT_EQ(told.size(), 1) << "told once: " << recorder->shown().join(" | ").toStdString();
}

}  // namespace
