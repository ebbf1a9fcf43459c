// The secrets audit on a desktop session with a keyring: every secret goes to the keyring and
// nowhere else.

#include "e2e/secrets_audit.h"

namespace {

using SecretsAudit = secrets_audit::Audit;

TEST_F(SecretsAudit, NoSecretInTheFilesTheLogOrAnyNotice) {
  const QStringList secrets = runSession();
  ASSERT_GE(secrets.size(), 19) << "password, token, two keys, five template fields, ten workers";
  expectFoundNowhere(secrets);
  EXPECT_TRUE(recorder->everything().filter("keyring").isEmpty()) << recorder->everything().join(" | ").toStdString();
}

}  // namespace
