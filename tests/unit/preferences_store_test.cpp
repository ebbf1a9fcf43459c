// The preferences store over a real file in a temporary folder and the real keyring.

#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/order_templates.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "support/fake_vaults.h"
#include "support/full_disk.h"
#include "support/qt_wait.h"
#include "support/scoped_umask.h"
#include "support/temp_config.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>

using test_support::await;
using test_support::FullDisk;

namespace {

// A keyring that is locked or missing.
std::shared_ptr<RefusingVault> lockedVault(const TempConfig& config) {
  auto vault = std::make_shared<RefusingVault>(config.service());
  vault->setDown(true);
  return vault;
}

// The error text the keyring handed out must still be whole after the store is done with it.
bool refusalIntact(const RefusingVault& vault) {
  return vault.lastRefusal.startsWith("the keyring is locked") && !vault.lastRefusal.data_ptr()->isShared();
}

void writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(PreferencesStoreTest, ValuesRoundTripWithTheirTypes) {
  TempConfig config;
  {
    auto store = config.open();
    EXPECT_FALSE(store->getString("farmId"));
    await(store->setString("farmId", "42"));
    await(store->setBool("isDarkTheme", true));
    await(store->setDouble("ordersTableHeightFactor", 0.5));
    await(store->setStringList("watchlist", {R"({"rigId":"7","reason":"fast"})"}));
    await(store->setStringList("blacklist", {}));
    EXPECT_EQ(store->getString("farmId"), QStringLiteral("42")) << "reads see writes at once";
  }
  auto store = config.open();
  EXPECT_EQ(store->getString("farmId"), QStringLiteral("42"));
  EXPECT_EQ(store->getBool("isDarkTheme"), true);
  EXPECT_EQ(store->getDouble("ordersTableHeightFactor"), 0.5);
  EXPECT_EQ(store->getStringList("watchlist"), QStringList{R"({"rigId":"7","reason":"fast"})"}) << "a one-entry list stays a list";
  EXPECT_EQ(store->getStringList("blacklist"), QStringList{});
  EXPECT_FALSE(store->getBool("farmId")) << "a value of another type reads as absent";
  EXPECT_EQ(config.fileText(),
            R"({"keyring_holds_nothing":true,"farmId":"42","isDarkTheme":true,"ordersTableHeightFactor":0.5,"watchlist":["{\"rigId\":\"7\",\"reason\":\"fast\"}"],"blacklist":[]})");
}

// The file is written back from what was read: a number kept by hand or by another program must
// come back the same, not a unit in the last place off after each write.
TEST(PreferencesStoreTest, NumbersInTheFileSurviveRewrites) {
  TempConfig config;
  writeFile(config.preferencesFile(), R"({"ordersTableHeightFactor":0.9400000000000001,"big":21e+300})");
  {
    auto store = config.open();
    EXPECT_EQ(store->getDouble("ordersTableHeightFactor"), 0.9400000000000001);
    await(store->setString("farmId", "1"));  // a rewrite of the whole file
  }
  auto store = config.open();
  EXPECT_EQ(store->getDouble("ordersTableHeightFactor"), 0.9400000000000001);
  EXPECT_EQ(store->getDouble("big"), 21e300);
  EXPECT_TRUE(config.fileText().contains(R"("ordersTableHeightFactor":0.9400000000000001)")) << config.fileText().toStdString();
}

TEST(PreferencesStoreTest, RemovingAKeyKeepsTheOrderOfTheOthers) {
  TempConfig config;
  auto store = config.open();
  for (const char* key : {"a", "b", "c", "d"}) await(store->setString(key, key));
  await(store->remove("b"));
  EXPECT_EQ(config.fileText(), R"({"keyring_holds_nothing":true,"a":"a","c":"c","d":"d"})");
  EXPECT_FALSE(store->contains("b"));
  EXPECT_EQ(QDir(config.path()).entryList(QDir::Files), QStringList{"preferences.json"}) << "no temporary files left";
}

TEST(PreferencesStoreTest, SecretsLiveInTheKeyringOnly) {
  TempConfig config;
  {
    auto store = config.open();
    await(store->setString("auth_token", "tok-SECRET-1"));
    await(store->setString("userAuthKey", "key-SECRET-2"));
    await(store->setString("hiveKey", "hive-SECRET-3"));
    await(store->setString("farmId", "77"));
    await(store->setSecretMap("workers_credentials", {{"w1", "pw-SECRET-4"}}));
  }
  const QByteArray file = config.fileText();
  for (const char* secret : {"tok-SECRET-1", "key-SECRET-2", "hive-SECRET-3", "pw-SECRET-4"})
    EXPECT_FALSE(file.contains(secret)) << secret << " leaked into " << file.toStdString();

  auto reopened = config.open();
  EXPECT_EQ(reopened->getString("auth_token"), QStringLiteral("tok-SECRET-1"));
  EXPECT_EQ(reopened->getString("userAuthKey"), QStringLiteral("key-SECRET-2"));
  EXPECT_EQ(reopened->getString("hiveKey"), QStringLiteral("hive-SECRET-3"));
  EXPECT_EQ(reopened->secretMap("workers_credentials").at("w1"), QStringLiteral("pw-SECRET-4"));

  await(reopened->remove("auth_token"));
  EXPECT_FALSE(reopened->contains("auth_token"));
  EXPECT_FALSE(config.open()->contains("auth_token")) << "removal reaches the keyring";
}

TEST(PreferencesStoreTest, AnEmptySecretIsStillPresent) {
  TempConfig config;
  await(config.open()->setString("auth_token", ""));
  EXPECT_EQ(config.open()->getString("auth_token"), QString(""));
}

TEST(PreferencesStoreTest, ClearTextSecretsFromOlderFilesAreReadAndMoved) {
  TempConfig config;
  writeFile(config.preferencesFile(), R"({"isDarkTheme":true,"auth_token":"old-token","farmId":"5"})");
  {
    auto store = config.open();
    EXPECT_EQ(store->getString("auth_token"), QStringLiteral("old-token"));
  }
  EXPECT_EQ(config.fileText(), R"({"isDarkTheme":true,"farmId":"5"})") << "moved into the keyring, order kept";
  EXPECT_EQ(config.open()->getString("auth_token"), QStringLiteral("old-token"));
}

TEST(PreferencesStoreTest, LockedKeyringKeepsSecretsInMemoryAndTellsOnce) {
  TempConfig config;
  writeFile(config.preferencesFile(), R"({"userAuthKey":"clear-key"})");
  auto vault = lockedVault(config);
  auto store = config.open(vault);
  EXPECT_EQ(store->getString("userAuthKey"), QStringLiteral("clear-key")) << "clear text is still read";
  EXPECT_EQ(config.fileText(), R"({"userAuthKey":"clear-key"})") << "nothing is lost while the keyring is locked";
  const QStringList warnings = store->takeWarnings();
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings.first().contains("keyring"));

  QSignalSpy spy(store.get(), &PreferencesStore::warning);
  await(store->setString("auth_token", "session-only"));
  await(store->setString("hiveKey", "also-session-only"));
  EXPECT_EQ(spy.count(), 0) << "told only once";
  EXPECT_EQ(store->getString("auth_token"), QStringLiteral("session-only"));
  EXPECT_TRUE(store->secretsInMemoryOnly());
  EXPECT_TRUE(store->keptForThisRunOnly("auth_token"));
  EXPECT_TRUE(refusalIntact(*vault)) << "the keyring's error text lost a reference";
  EXPECT_FALSE(config.fileText().contains("session-only"));
}

QStringList keptAside(const TempConfig& config) {
  return QDir(config.path()).entryList({"preferences.json.unreadable-*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whatever is wrong with the file, it is kept aside under a name the notice gives, the store
// starts from defaults, and the next write does not replace the only copy.
TEST(PreferencesStoreTest, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    QByteArray text;            // written as the file, unless `folder`
    bool folder = false;        // a folder stands where the file should be (unreadable even for root)
    const char* reason;         // in the notice
  };
  const std::vector<Case> cases = {
      {"hand-edited, cut short", "{\"farmId\": \"4", false, "not valid JSON"},
      {"not an object", "[1,2,3]", false, "does not hold a JSON object"},
      {"empty, as a full disk leaves it", "", false, "it is empty"},
      {"blank", " \n", false, "it is empty"},
      {"binary garbage", QByteArray("\x00\xff\xfe garbage", 12), false, "not valid JSON"},
      {"invalid UTF-8 in a text", "{\"farmId\":\"\xff\xfe\"}", false, "not valid JSON"},
      {"a folder instead of the file", {}, true, "a folder stands where the file should be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfig config;
    if (c.folder) ASSERT_TRUE(QDir().mkpath(config.preferencesFile() + "/inside"));
    else writeFile(config.preferencesFile(), c.text);
    auto store = config.open();
    EXPECT_FALSE(store->contains("farmId"));
    const QStringList warnings = store->takeWarnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    const QStringList aside = keptAside(config);
    ASSERT_EQ(aside.size(), 1);
    const QString kept = QDir(config.path()).filePath(aside.first());
    if (c.folder) EXPECT_TRUE(QFileInfo(kept + "/inside").isDir()) << "the folder is kept as it was";
    else EXPECT_EQ(bytesOf(kept), c.text) << "the damaged file is kept as it was";
    EXPECT_TRUE(warnings.first().contains(aside.first())) << warnings.first().toStdString();
    EXPECT_TRUE(warnings.first().contains(c.reason)) << warnings.first().toStdString();
    await(store->setString("farmId", "1"));
    EXPECT_EQ(config.fileText(), R"({"keyring_holds_nothing":true,"farmId":"1"})");
    EXPECT_EQ(keptAside(config), aside) << "the copy stays";
  }
}

// A value of the wrong type under a key the program reads cannot be used: that setting starts
// from its default, the rest are kept, and a copy of the file as it was is kept first.
TEST(PreferencesStoreTest, AValueOfTheWrongTypeIsLeftOutAfterTheFileIsCopiedAside) {
  struct Case {
    const char* name;
    QByteArray text;
    QStringList mistyped;
  };
  const std::vector<Case> cases = {
      {"a number for a text", R"({"isDarkTheme":true,"farmId":5})", {"farmId"}},
      {"a text for a list", R"({"isDarkTheme":true,"watchlist":"rig-1"})", {"watchlist"}},
      {"a text for a flag, an object for a number",
       R"({"isDarkTheme":"yes","ordersTableHeightFactor":{"x":1},"farmId":"7"})", {"isDarkTheme", "ordersTableHeightFactor"}},
      {"a list for the worker credentials", R"({"workers_credentials":[1],"farmId":"7"})", {"workers_credentials"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfig config;
    writeFile(config.preferencesFile(), c.text);
    auto store = config.open();
    for (const QString& key : c.mistyped) EXPECT_FALSE(store->contains(key)) << key.toStdString();
    if (!c.mistyped.contains("isDarkTheme")) {
      EXPECT_EQ(store->getBool("isDarkTheme").value_or(true), true) << "the rest is kept";
    }
    const QStringList warnings = store->takeWarnings();
    ASSERT_EQ(warnings.size(), 1);
    const QStringList aside = keptAside(config);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(bytesOf(QDir(config.path()).filePath(aside.first())), c.text);
    EXPECT_TRUE(warnings.first().contains(aside.first())) << warnings.first().toStdString();
    for (const QString& key : c.mistyped) EXPECT_TRUE(warnings.first().contains(key)) << warnings.first().toStdString();
    await(store->setString("user_id", "u"));
    for (const QString& key : c.mistyped) EXPECT_FALSE(config.fileText().contains(key.toUtf8())) << config.fileText().toStdString();
    EXPECT_EQ(bytesOf(QDir(config.path()).filePath(aside.first())), c.text) << "the copy stays as it was";
  }
}

// Damaged starts close together (within the second the backup is named after) each keep their own
// copy: none replaces an earlier one.
TEST(PreferencesStoreTest, DamagedStartsInTheSameSecondKeepEveryCopy) {
  TempConfig config;
  // Copies already named after this second and the next two, as an earlier start would leave them.
  const QDateTime now = QDateTime::currentDateTime();
  QStringList earlier;
  for (int s = 0; s < 3; ++s) {
    const QString name = config.preferencesFile() + ".unreadable-" + now.addSecs(s).toString("yyyyMMdd-HHmmss");
    writeFile(name, "earlier copy " + QByteArray::number(s));
    earlier << name;
  }
  for (const QByteArray& text : {QByteArray("{broken 1"), QByteArray("{broken 2")}) {
    writeFile(config.preferencesFile(), text);
    auto store = config.open();
    const QStringList warnings = store->takeWarnings();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_FALSE(warnings.first().contains("could not be kept aside")) << warnings.first().toStdString();
  }
  const QStringList aside = keptAside(config);
  ASSERT_EQ(aside.size(), 5) << aside.join(' ').toStdString();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(bytesOf(earlier[s]), "earlier copy " + QByteArray::number(s));
  QList<QByteArray> kept;
  for (const QString& name : aside) kept << bytesOf(QDir(config.path()).filePath(name));
  EXPECT_TRUE(kept.contains("{broken 1"));
  EXPECT_TRUE(kept.contains("{broken 2"));
}

TEST(PreferencesStoreTest, AFailedWriteThrowsAndLeavesMemoryAsItWas) {
  TempConfig config;
  auto store = config.open();
  await(store->setString("farmId", "1"));
  // The folder disappears and a plain file takes its name: nothing can be written there.
  ASSERT_TRUE(QDir(config.path()).removeRecursively());
  writeFile(config.path(), "not a folder");
  EXPECT_THROW(await(store->setString("farmId", "2")), PreferencesError);
  EXPECT_EQ(store->getString("farmId"), QStringLiteral("1"));
  EXPECT_THROW(await(store->remove("farmId")), PreferencesError);
  EXPECT_TRUE(store->contains("farmId"));
  QFile::remove(config.path());
  QDir().mkpath(config.path());
}

// What a write stopped half-way leaves (QSaveFile's temporary file) goes at the next start once
// it is old enough to belong to no write under way; nothing else in the folder is touched.
TEST(PreferencesStoreTest, TemporaryFilesOfStoppedWritesAreRemovedAtStart) {
  TempConfig config;
  writeFile(config.preferencesFile(), R"({"farmId":"1"})");
  const QDir dir(config.path());
  const QStringList names = {"preferences.json.Ab3dE9", "preferences.json.Zz9zZ9", "preferences.json.unreadable-20260101-000000",
                             "preferences.json.bak"};
  for (const QString& name : names) writeFile(dir.filePath(name), "x");
  for (const QString& name : {names[0], names[2], names[3]}) {
    QFile old(dir.filePath(name));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
  }
  auto store = config.open();
  EXPECT_EQ(store->getString("farmId"), QStringLiteral("1"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(names[0]))) << "a stale temporary file goes";
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(names[1]))) << "a fresh one may belong to a write under way";
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(names[2]))) << "a kept-aside copy stays";
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(names[3])));
}

// Every kind of write on a full disk: the old file stays as it was, no temporary file is left,
// the caller gets the error, and nothing the file still points at leaves the keyring.
TEST(PreferencesStoreTest, AWriteOnAFullDiskKeepsTheOldFileAndSaysSo) {
  TempConfig config;
  auto store = config.open();
  SettingsService settings(*store);
  OrderTemplates templates(*store);
  WorkersRepository workers(nullptr, settings, *store);
  await(store->setString("farmId", "1"));
  await(templates.save("t", boost::json::object{{"image", "i"}, {"ssh_password", "old-pw"}}));
  await(workers.appendCredentials({WorkerCredentials{"7", "w7", "pw-7", ""}}));
  const QByteArray before = config.fileText();
  const QString big(4000, QLatin1Char('x'));

  struct Write {
    const char* name;
    std::function<QCoro::Task<void>()> run;
  };
  const std::vector<Write> writes = {
      {"a setting", [&] { return store->setString("farmId", big); }},
      {"a list", [&] { return store->setStringList("watchlist", {big}); }},
      {"a template with secrets", [&] { return templates.save("t2", boost::json::object{{"image", "i2"}, {"ssh_password", "new-pw"}}); }},
      {"a template's new secrets", [&] { return templates.save("t", boost::json::object{{"image", "i"}, {"ssh_password", "other-pw"}}); }},
      {"worker credentials", [&] { return workers.appendCredentials({WorkerCredentials{"8", "w8", "pw-8", ""}}); }},
      {"deleting a worker", [&] { return workers.deleteCredentialById("7"); }},
      {"removing the workers", [&] { return store->remove("workers_credentials"); }},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.name);
    std::string error;
    {
      FullDisk full(16);
      try {
        await(write.run());
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    EXPECT_NE(error.find("could not save preferences"), std::string::npos) << "the failure reaches the caller: " << error;
    EXPECT_EQ(config.fileText(), before) << "the old file is intact";
    EXPECT_EQ(QDir(config.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"preferences.json"}) << "no temporary file left";
    EXPECT_EQ(store->getString("farmId"), QStringLiteral("1")) << "memory keeps what the file holds";
    const auto listed = templates.load();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("data").at("ssh_password").as_string(), "old-pw");
    const auto credentials = workers.getSavedCredentials();
    ASSERT_EQ(credentials.size(), 1);
    EXPECT_EQ(credentials[0].password, QStringLiteral("pw-7"));
  }
  // A later start finds everything, secrets included.
  store.reset();
  auto reopened = config.open();
  EXPECT_EQ(reopened->getString("farmId"), QStringLiteral("1"));
  const auto listed = OrderTemplates(*reopened).load();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("data").at("ssh_password").as_string(), "old-pw");
  SettingsService again(*reopened);
  const auto credentials = WorkersRepository(nullptr, again, *reopened).getSavedCredentials();
  ASSERT_EQ(credentials.size(), 1);
  EXPECT_EQ(credentials[0].password, QStringLiteral("pw-7"));
}

// What a keyring that refuses must never do: bring back a secret the person removed, or lose
// one this run wrote once it answers again.
TEST(PreferencesStoreTest, ARefusedRemovalIsRetriedBeforeAnythingIsRead) {
  TempConfig config;
  await(config.open()->setString("auth_token", "tok-SECRET"));
  auto vault = std::make_shared<RefusingVault>(config.service());
  vault->refuseRemovals = true;
  {
    auto store = config.open(vault);
    QSignalSpy spy(store.get(), &PreferencesStore::warning);
    await(store->remove("auth_token"));
    EXPECT_FALSE(store->contains("auth_token"));
    EXPECT_TRUE(store->removalPending("auth_token"));
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_TRUE(spy.first().first().toString().contains("did not let the program delete your sign-in token"))
        << spy.first().first().toString().toStdString();
    EXPECT_TRUE(refusalIntact(*vault));
  }
  EXPECT_FALSE(config.fileText().contains("tok-SECRET"));
  EXPECT_TRUE(config.fileText().contains("auth_token")) << "the file notes the removal still to do";

  // Still refused at the next start: the old token is not read back.
  EXPECT_FALSE(config.open(vault)->contains("auth_token"));
  // Once the keyring lets it, the removal is done and the note goes.
  vault->refuseRemovals = false;
  config.open(vault);
  EXPECT_FALSE(config.fileText().contains("auth_token")) << config.fileText().toStdString();
  auto plain = std::make_shared<SecretVault>(config.service());
  EXPECT_EQ(await(plain->read("auth_token")).status, SecretVault::Status::NotFound);
}

TEST(PreferencesStoreTest, AValueWrittenAfterARefusedRemovalWins) {
  TempConfig config;
  await(config.open()->setString("auth_token", "old"));
  auto vault = std::make_shared<RefusingVault>(config.service());
  vault->refuseRemovals = true;
  auto store = config.open(vault);
  await(store->remove("auth_token"));                 // signed out, removal refused
  await(store->setString("auth_token", "new"));       // signed in again: the write works
  EXPECT_FALSE(store->removalPending("auth_token"));
  EXPECT_EQ(config.open()->getString("auth_token"), QStringLiteral("new"));
}

TEST(PreferencesStoreTest, WritesRefusedWhileTheKeyringIsDownReachItWhenItAnswers) {
  TempConfig config;
  auto vault = lockedVault(config);
  auto store = config.open(vault);
  await(store->setString("userAuthKey", "key-1"));
  await(store->setSecretMap("workers_credentials", {{"7", "pw-7"}}));
  EXPECT_TRUE(store->keptForThisRunOnly("userAuthKey"));
  EXPECT_TRUE(store->keptForThisRunOnly("workers_credentials"));

  vault->setDown(false);
  await(store->setString("hiveKey", "hive-1"));  // the keyring answers this one: the rest follows
  EXPECT_FALSE(store->keptForThisRunOnly("userAuthKey"));
  EXPECT_FALSE(store->keptForThisRunOnly("workers_credentials"));
  auto reopened = config.open();
  EXPECT_EQ(reopened->getString("userAuthKey"), QStringLiteral("key-1"));
  EXPECT_EQ(reopened->getString("hiveKey"), QStringLiteral("hive-1"));
  EXPECT_EQ(reopened->secretMap("workers_credentials"), (std::map<QString, QString>{{"7", "pw-7"}}));
}

TEST(PreferencesStoreTest, AListWrittenWhileTheKeyringIsLockedKeepsTheSecretsItCouldNotRead) {
  TempConfig config;
  await(config.open()->setSecretMap("workers_credentials", {{"a", "pa"}, {"b", "pb"}}));
  auto vault = lockedVault(config);
  auto store = config.open(vault);
  EXPECT_TRUE(store->secretMap("workers_credentials").empty()) << "locked at start: nothing could be read";
  // "a" is still listed (its secret unknown to this run), "b" was deleted, "c" is new.
  await(store->setSecretMap("workers_credentials", {{"c", "pc"}}, {"a"}));
  EXPECT_EQ(store->secretMap("workers_credentials"), (std::map<QString, QString>{{"c", "pc"}}));

  vault->setDown(false);
  await(store->retryPendingSecrets());
  const std::map<QString, QString> expected{{"a", "pa"}, {"c", "pc"}};
  EXPECT_EQ(store->secretMap("workers_credentials"), expected) << "read back once the keyring answers";
  EXPECT_EQ(config.open()->secretMap("workers_credentials"), expected);
}

TEST(PreferencesStoreTest, AKeyringThatTimesOutIsNotWaitedForAgainAtOnce) {
  TempConfig config;
  // A keyring service name nobody answers for quickly is hard to make; a tiny time-out stands in.
  auto vault = std::make_shared<SecretVault>(config.service(), /*timeoutMs=*/0, /*quietAfterTimeoutMs=*/60000);
  const QString first = await(vault->write("auth_token", "x"));
  EXPECT_FALSE(first.isEmpty());
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(await(vault->write("hiveKey", "y")).isEmpty());
  EXPECT_EQ(await(vault->read("hiveKey")).status, SecretVault::Status::Unavailable);
  EXPECT_LT(timer.elapsed(), 1000);
}

}  // namespace

// A keyring write left running (the workers' bindings are saved without waiting) may be answered
// after the store is closed, at exit or when a test ends; the answer must not touch the closed
// store. Caught by the sanitizer run; in a plain build it corrupts freed memory.
TEST(PreferencesStoreTest, AnAnswerAfterTheStoreIsClosedTouchesNothing) {
  struct Case {
    const char* name;
    bool refusing;
  };
  for (const Case& c : {Case{"the keyring refuses late", true}, Case{"the keyring accepts", false}}) {
    SCOPED_TRACE(c.name);
    TempConfig config;
    auto vault = std::make_shared<RefusingVault>(config.service());
    auto store = config.open(vault);
    vault->refuseWrites = c.refusing;
    vault->refusalDelay = std::chrono::milliseconds(100);
    std::vector<QCoro::Task<void>> running;
    running.push_back(store->setString("auth_token", "tok"));
    running.push_back(store->setSecretMap("workers_credentials", {{"7", "pw-7"}}));
    store.reset();
    vault.reset();  // the calls under way keep it
    test_support::waitUntil([&] {
      for (auto& task : running)
        if (!task.isReady()) return false;
      return true;
    }, 5000);
    for (auto& task : running) EXPECT_TRUE(task.isReady());
  }
}

namespace {

// Counts the keyring's reads, passing every call to the real keyring.
class CountingVault : public SecretVault {
 public:
  using SecretVault::SecretVault;
  int reads = 0;
  QCoro::Task<ReadResult> read(QString key) override {
    ++reads;
    return SecretVault::read(std::move(key));
  }
};

}  // namespace

TEST(PreferencesStoreTest, AStartAfterTheKeyringHeldNothingDoesNotAskIt) {
  TempConfig config;
  auto counting = [&] { return std::make_shared<CountingVault>(config.service()); };
  {
    auto vault = counting();
    auto store = config.open(vault);
    EXPECT_GT(vault->reads, 0) << "the first start looks";
    EXPECT_TRUE(config.fileText().contains(R"("keyring_holds_nothing":true)"));
  }
  {
    auto vault = counting();
    auto store = config.open(vault);
    EXPECT_EQ(vault->reads, 0) << "nothing to ask";
    EXPECT_FALSE(store->getString("auth_token"));
    // The note leaves the file before the keyring gets the secret...
    await(store->setString("auth_token", "tok-1"));
    EXPECT_FALSE(config.fileText().contains("keyring_holds_nothing"));
    EXPECT_FALSE(config.fileText().contains("tok-1"));
  }
  {
    // ... so the next start asks and finds it, and notes nothing.
    auto vault = counting();
    auto store = config.open(vault);
    EXPECT_GT(vault->reads, 0);
    EXPECT_EQ(store->getString("auth_token"), QStringLiteral("tok-1"));
    EXPECT_FALSE(config.fileText().contains("keyring_holds_nothing"));
    await(store->remove("auth_token"));
  }
  // A list's secrets clear the note the same way.
  { auto store = config.open(counting()); }
  ASSERT_TRUE(config.fileText().contains("keyring_holds_nothing"));
  {
    auto store = config.open(counting());
    await(store->setSecretMap("workers_credentials", {{"7", "pw-7"}}));
  }
  auto vault = counting();
  auto store = config.open(vault);
  EXPECT_GT(vault->reads, 0);
  EXPECT_EQ(store->secretMap("workers_credentials").at("7"), QStringLiteral("pw-7"));
}

TEST(PreferencesStoreTest, NothingIsNotedWhileTheKeyringCouldNotBeAsked) {
  TempConfig config;
  auto store = config.open(lockedVault(config));
  EXPECT_FALSE(config.fileText().contains("keyring_holds_nothing")) << "a locked keyring said nothing";
}

TEST(PreferencesStoreTest, ASecretIsNotWrittenWhileTheNoteCannotLeaveTheFile) {
  TempConfig config;
  { auto store = config.open(); }
  ASSERT_TRUE(config.fileText().contains("keyring_holds_nothing"));
  auto store = config.open();
  // The file cannot be replaced any more: a folder stands in its place.
  const QString path = config.preferencesFile();
  ASSERT_TRUE(QFile::rename(path, path + ".moved"));
  ASSERT_TRUE(QDir().mkdir(path));
  await(store->setString("auth_token", "tok-2"));
  EXPECT_EQ(store->getString("auth_token"), QStringLiteral("tok-2")) << "kept for this run";
  EXPECT_TRUE(store->keptForThisRunOnly("auth_token"));
  ASSERT_TRUE(QDir().rmdir(path));
  ASSERT_TRUE(QFile::rename(path + ".moved", path));
  // Not in the keyring either: the next start, seeing the note, would not look for it there.
  EXPECT_EQ(await(config.vault()->read("auth_token")).status, SecretVault::Status::NotFound);
}

namespace {

QStringList keptAsideIn(const QString& folder) {
  return QDir(folder).entryList({"preferences.json.unreadable-*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

// Another process (a person's editor, another program) may change the file while the store is
// open. What it left is read before each write; a file that cannot be used is never replaced
// without a copy, as at start.
TEST(PreferencesStoreTest, AFileChangedBehindTheStoreIsNotOverwrittenBlindly) {
  struct Case {
    const char* name;
    QByteArray text;          // written over the file while the store is open, unless `folder`
    bool folder = false;      // a folder in its place: it cannot be read at all
    bool writes;              // whether the write goes through
    const char* copyHolds;    // what a copy kept aside holds (nothing: no copy)
    const char* fileHolds;    // the file after the write (when it goes through)
    bool farmIdRead;          // whether the store still reads farmId afterwards
  };
  const std::vector<Case> cases = {
      {"cut short", "{\"farmId\": \"9", false, true, "{\"farmId\": \"9",
       R"({"keyring_holds_nothing":true,"farmId":"1","user_id":"u"})", true},
      {"a value of the wrong type beside a good one", R"({"farmId":5,"other":"o"})", false, true,
       R"({"farmId":5,"other":"o"})", R"({"other":"o","user_id":"u"})", false},
      {"a folder in its place", {}, true, false, nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfig config;
    auto store = config.open();
    await(store->setString("farmId", "1"));
    if (c.folder) {
      ASSERT_TRUE(QFile::remove(config.preferencesFile()));
      ASSERT_TRUE(QDir().mkpath(config.preferencesFile() + "/inside"));
    } else {
      writeFile(config.preferencesFile(), c.text);
    }
    QSignalSpy warnings(store.get(), &PreferencesStore::warning);
    bool wrote = true;
    try {
      await(store->setString("user_id", "u"));
    } catch (const PreferencesError& e) {
      wrote = false;
      EXPECT_TRUE(std::string(e.what()).find("could not save preferences") != std::string::npos) << e.what();
    }
    EXPECT_EQ(wrote, c.writes);
    const QStringList aside = keptAsideIn(config.path());
    if (c.copyHolds) {
      ASSERT_EQ(aside.size(), 1);
      EXPECT_EQ(bytesOf(QDir(config.path()).filePath(aside.first())), QByteArray(c.copyHolds));
      ASSERT_EQ(warnings.count(), 1);
      EXPECT_TRUE(warnings.first().first().toString().contains(aside.first())) << warnings.first().first().toString().toStdString();
    } else {
      EXPECT_TRUE(aside.isEmpty()) << aside.join(' ').toStdString();
    }
    if (c.fileHolds) EXPECT_EQ(config.fileText(), QByteArray(c.fileHolds));
    if (c.folder) EXPECT_TRUE(QFileInfo(config.preferencesFile() + "/inside").isDir()) << "the folder is left as it is";
    EXPECT_EQ(store->getString("farmId").has_value(), c.farmIdRead);
    EXPECT_EQ(store->getString("user_id").has_value(), c.writes) << "memory holds what the file holds";
    if (c.folder) ASSERT_TRUE(QDir(config.preferencesFile()).removeRecursively());
  }
}

// Each write holds the lock beside the file; while another process holds it longer than a write
// ever takes, the write fails as on a full disk and nothing changes.
TEST(PreferencesStoreTest, AWriteThatCannotHaveTheLockFailsAndChangesNothing) {
  TempConfig config;
  auto store = config.open();
  await(store->setString("farmId", "1"));
  const QByteArray before = config.fileText();
  QLockFile other(config.preferencesFile() + ".lock");
  ASSERT_TRUE(other.tryLock(0));
  std::string error;
  try {
    await(store->setString("farmId", "2"));
  } catch (const PreferencesError& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("could not save preferences"), std::string::npos) << error;
  EXPECT_NE(error.find("preferences.json.lock"), std::string::npos) << error;
  EXPECT_EQ(config.fileText(), before);
  EXPECT_EQ(store->getString("farmId"), QStringLiteral("1"));
  other.unlock();
  await(store->setString("farmId", "3"));
  EXPECT_EQ(config.open()->getString("farmId"), QStringLiteral("3"));
}

// The note that the keyring holds nothing, written by another process's start while this one
// ran, leaves the file before this one puts a secret in the keyring: otherwise the next start
// would not look for the secret there.
TEST(PreferencesStoreTest, ANoteThatTheKeyringIsEmptyLeavesBeforeASecretIsWrittenWhoeverWroteIt) {
  TempConfig config;
  auto running = config.open();
  await(running->setString("auth_token", "tok-1"));
  await(running->remove("auth_token"));
  { auto other = config.open(); }  // finds nothing in the keyring and notes it
  ASSERT_TRUE(config.fileText().contains("keyring_holds_nothing"));

  await(running->setString("auth_token", "tok-2"));
  EXPECT_FALSE(config.fileText().contains("keyring_holds_nothing")) << config.fileText().toStdString();
  EXPECT_EQ(config.open()->getString("auth_token"), QStringLiteral("tok-2"));
}

// The folder and every file the store writes are the user's alone, whatever the umask: a folder
// it makes (and the ones above it that it makes), one that was open to others, the file it
// replaces and the copy of a file it keeps aside.
TEST(PreferencesStoreTest, TheFolderAndTheFilesAreTheUsersAlone) {
  using test_support::modeOf;
  const auto mode = [](const QString& path) { return modeOf(QFile::encodeName(path).constData()); };
  struct Case {
    const char* name;
    bool folderExists;
    QByteArray file;  // the file found there, made open to all; empty: none
  };
  const std::vector<Case> cases = {
      {"a folder the store makes", false, {}},
      {"a folder open to others with a file open to all", true, R"({"farmId":"1"})"},
      {"a file with a value of the wrong type, copied aside", true, R"({"farmId":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfig config;
    const QString folder = config.path() + "/above/config";
    const QString file = QDir(folder).filePath("preferences.json");
    test_support::ScopedUmask permissive(0);
    if (c.folderExists) ASSERT_TRUE(QDir().mkpath(folder));
    if (!c.file.isEmpty()) writeFile(file, c.file);
    auto store = await(PreferencesStore::open(folder, config.vault()));
    await(store->setString("user_id", "u"));
    EXPECT_EQ(mode(folder), 0700);
    if (!c.folderExists) EXPECT_EQ(mode(config.path() + "/above"), 0700);
    EXPECT_EQ(mode(file), 0600);
    for (const QString& name : keptAsideIn(folder)) EXPECT_EQ(mode(QDir(folder).filePath(name)), 0600) << name.toStdString();
  }
}
