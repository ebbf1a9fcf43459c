// The keyring wrapper against the real keyring: every call ends, with the right outcome,
// however many run at once.

#include "infrastructure/storage/secret_vault.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <vector>

using test_support::waitUntil;

namespace {

// Many calls started together queue up behind one another in the keychain; each must still
// hear its own end. A call that misses it never returns, and the action above it (saving new
// workers, signing in) never tells its outcome.
TEST(SecretVaultTest, CallsStartedTogetherAllEndWithTheirOwnOutcome) {
  TempConfig config;
  SecretVault vault(config.service(), 20000);
  constexpr int kKeys = 12;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    int ended = 0;
    std::vector<QString> writeErrors(kKeys, QStringLiteral("<not ended>"));
    std::vector<SecretVault::ReadResult> reads(kKeys);
    std::vector<QCoro::Task<void>> calls;
    for (int i = 0; i < kKeys; ++i) {
      const QString key = QStringLiteral("key-%1").arg(i);
      const QString value = QStringLiteral("value-%1-%2").arg(i).arg(round);
      calls.push_back([](SecretVault& v, QString k, QString val, QString& error, SecretVault::ReadResult& read,
                         int& count) -> QCoro::Task<void> {
        error = co_await v.write(k, val);
        read = co_await v.read(k);
        ++count;
      }(vault, key, value, writeErrors[i], reads[i], ended));
    }
    ASSERT_TRUE(waitUntil([&] { return ended == kKeys; }, 60000)) << "round " << round << ": " << ended << " of "
                                                                   << kKeys << " calls ended";
    for (int i = 0; i < kKeys; ++i) {
      EXPECT_EQ(writeErrors[i], QString()) << i;
      EXPECT_EQ(reads[i].status, SecretVault::Status::Ok) << i;
      EXPECT_EQ(reads[i].value, QStringLiteral("value-%1-%2").arg(i).arg(round)) << i;
    }
  }
  int removed = 0;
  for (int i = 0; i < kKeys; ++i)
    [](SecretVault& v, QString k, int& count) -> QCoro::Task<void> {
      const QString error = co_await v.remove(k);
      EXPECT_EQ(error, QString());
      const auto read = co_await v.read(k);
      EXPECT_EQ(read.status, SecretVault::Status::NotFound);
      ++count;
    }(vault, QStringLiteral("key-%1").arg(i), removed);
  EXPECT_TRUE(waitUntil([&] { return removed == kKeys; }, 60000));
}

}  // namespace
