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
  // The warning comes once, whatever the session does after it. The answer to pressing "Save"
  // says the keys are kept for this run only; whether that notice has reached the front by the
  // end of the session depends on how fast the session ran, so both lists are looked at.
  // (A notice seen waiting and then shown is in both of the recorder's lists: it counts once.)
  QStringList everything = recorder->shown();
  for (const QString& waiting : recorder->everything().mid(everything.size()))
    if (!everything.contains(waiting)) everything << waiting;
  const QStringList told = everything.filter("The system keyring is not available");
  EXPECT_EQ(told.size(), 1) << "told once: " << everything.join(" | ").toStdString();
  EXPECT_EQ(everything.filter("Settings saved for this run only").size(), 1) << everything.join(" | ").toStdString();
  EXPECT_TRUE(everything.filter("Settings saved!").isEmpty()) << "never claimed as saved for good";
}

}  // namespace
