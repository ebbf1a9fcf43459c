/*
 * Runs the settings service on a preferences store in a temporary directory and compares what is
 * stored with what the service's optional fields hold. A successful save changes both, a failed
 * one leaves the fields alone, and clearing empties the store while the fields wait for the next
 * load. Each operation is awaited before its outcome is looked at, and refusals and storage errors
 * arrive as AppException.
 */
#include "infrastructure/services/settings_service.h"

#include "infrastructure/storage/preferences_store.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

using test_support::await;

TEST(SettingsServiceTest, EmptyStoreLeavesEveryFieldUnset) {
  TempConfig config;
  auto store = config.open();
  SettingsService settings(*store);
  await(settings.init());
  // The fields are optionals: unset means that nothing is stored, which differs from a stored
  // empty text.
  EXPECT_FALSE(settings.userAuthKey);
  EXPECT_FALSE(settings.hiveKey);
  EXPECT_FALSE(settings.farmId);
  EXPECT_FALSE(settings.ordersTableHeightFactor);
}

TEST(SettingsServiceTest, SaveLoadAndClear) {
  TempConfig config;
  auto store = config.open();
  SettingsService settings(*store);
  await(settings.saveSettings("", "", ""));
  await(settings.loadSettings());
  EXPECT_EQ(settings.userAuthKey, QString("")) << "empty texts are stored, not removed";
  EXPECT_EQ(settings.farmId, QString(""));

  await(settings.saveSettings(" key ", "hive token", "12"));
  await(settings.saveOrdersTableHeightFactor(0.5));
  // A second store opened on the same directory shows what was really written, not what the first
  // one holds in memory.
  auto freshStore = config.open();
  SettingsService fresh(*freshStore);
  await(fresh.loadSettings());
  EXPECT_EQ(fresh.userAuthKey, QString(" key ")) << "stored without trimming";
  EXPECT_EQ(fresh.hiveKey, QString("hive token"));
  EXPECT_EQ(fresh.ordersTableHeightFactor, 0.5);

  await(settings.clearSavedSettings());
  EXPECT_FALSE(store->contains("userAuthKey"));
  EXPECT_FALSE(store->contains("farmId"));
  EXPECT_TRUE(store->contains("ordersTableHeightFactor"));
  EXPECT_EQ(settings.farmId, QString("12")) << "fields keep their texts until the next load";
  await(settings.loadSettings());
  EXPECT_FALSE(settings.farmId);
}

// Keys travel in HTTP headers: a line break would end the header and start another one.
TEST(SettingsServiceTest, KeysThatAreNotSingleLineAreRefusedAndNothingIsStored) {
  // Each case spoils one of the three texts, and the last column is the name the error must give
  // it. U+2028 and U+0085 are line breaks outside ASCII, and a tab is refused as well.
  const std::vector<std::tuple<QString, QString, QString, QString>> cases = {
      {"key\n", "hive", "1", "Ormix API key"},
      {"key", "hive\r\ntoken", "1", "Hive API token"},
      {"key", "hive", "1\t", "Farm ID"},
      {"key\u2028", "hive", "1", "Ormix API key"},
      {"key", QString("hive") + QChar(0x85), "1", "Hive API token"},
  };
  for (const auto& [key, hive, farm, named] : cases) {
    SCOPED_TRACE(named.toStdString());
    TempConfig config;
    auto store = config.open();
    SettingsService settings(*store);
    try {
      await(settings.saveSettings(key, hive, farm));
      ADD_FAILURE() << "accepted";
    } catch (const AppException& e) {
      EXPECT_TRUE(e.message().startsWith("Error saving settings: the " + named)) << e.message().toStdString();
    }
    // When the farm ID is the bad one, the two good texts before it must not be stored either, so
    // all three are checked before the first write.
    EXPECT_FALSE(store->contains("userAuthKey"));
    EXPECT_FALSE(store->contains("hiveKey"));
    EXPECT_FALSE(store->contains("farmId"));
  }
}

TEST(SettingsServiceTest, StoreErrorsBecomeSavingErrors) {
  TempConfig config;
  auto store = config.open();
  SettingsService settings(*store);
  await(settings.saveSettings("a", "b", "c"));
  // The directory makes way for a plain file of the same name, so the store can no longer write
  // inside it.
  ASSERT_TRUE(QDir(config.path()).removeRecursively());
  { QFile blocker(config.path()); ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); }
  try {
    await(settings.saveSettings("sekret-key", "sekret-hive", "z"));
    FAIL();
  } catch (const AppException& e) {
    EXPECT_TRUE(e.toString().startsWith("Exception: Error saving settings: ")) << e.toString().toStdString();
    EXPECT_FALSE(e.toString().contains("sekret")) << "no secret in the message";
  }
  EXPECT_EQ(settings.farmId, QString("c")) << "fields stay unchanged";
  EXPECT_THROW(await(settings.saveOrdersTableHeightFactor(0.7)), AppException);
  EXPECT_FALSE(settings.ordersTableHeightFactor);
  // The file has to go first, as no directory can be made while its name is taken.
  QFile::remove(config.path());
  QDir().mkpath(config.path());
}
