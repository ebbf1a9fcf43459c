// The worker credentials store over a real preferences file and the real keyring.

#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "support/fake_vaults.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using test_support::await;

namespace {

// Drives WorkersRepository through adding, binding, deleting and reading worker credentials, and
// checks both the list it returns and the text left under workers_credentials. That text is a JSON
// array; a rewrite moves the passwords to the keyring, and reading puts them back into the list.
// Several tests therefore open the configuration again, to see what was kept outside the running
// store. Writing calls are finished with await(), and one test reads the list before that to check
// that a change shows at once.
class WorkersRepositoryTest : public ::testing::Test {
 protected:
  // Each member is built from ones above it, so the order of these declarations matters, for
  // construction and for destruction in reverse.
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
  SettingsService settings{*store};
  WorkersRepository repository{nullptr, settings, *store};

  // Writes past the repository, so a test can start from older, hand-edited or broken contents.
  void storeText(const QString& text) { await(store->setString("workers_credentials", text)); }
  // The marker tells a missing key from a stored empty text.
  QString storedText() const { return store->getString("workers_credentials").value_or("<absent>"); }
  static QStringList ids(const QList<WorkerCredentials>& list) {
    QStringList out;
    for (const auto& c : list) out << c.id;
    return out;
  }
  // B is bound to a server and the other three are free; the tests that count free workers rely on
  // this.
  void storeABCD() {
    storeText(R"([{"id":"A","name":"a","password":"pa","rentedServer":""},)"
              R"({"id":"B","name":"b","password":"pb","rentedServer":"4321"},)"
              R"({"id":"C","name":"c","password":"pc","rentedServer":""},)"
              R"({"id":"D","name":"d","password":"pd","rentedServer":""}])");
  }
};

TEST_F(WorkersRepositoryTest, NothingStored) {
  EXPECT_TRUE(repository.getSavedCredentials().isEmpty());
  EXPECT_FALSE(repository.getRequiredSavedCredential(1));
  // Binding or deleting with no list stored must not fail, and must not create the key either.
  await(repository.rentedServerIdToCredential({{{"rigId", "A"}, {"rentedServer", "1"}}}));
  EXPECT_FALSE(store->contains("workers_credentials")) << "nothing is written";
  await(repository.deleteCredentialById("A"));
  EXPECT_FALSE(store->contains("workers_credentials"));
}

TEST_F(WorkersRepositoryTest, RequiredFreeCredentials) {
  storeABCD();
  // Free workers are taken in stored order, all or nothing: two gives A and C, passing over the
  // bound B; three adds D; four is more than are free, so there is no value at all.
  EXPECT_EQ(ids(*repository.getRequiredSavedCredential(2)), (QStringList{"A", "C"}));
  EXPECT_EQ(ids(*repository.getRequiredSavedCredential(3)), (QStringList{"A", "C", "D"}));
  EXPECT_FALSE(repository.getRequiredSavedCredential(4));
  // Asking for none succeeds with an empty list, unlike a shortfall, which gives no value.
  ASSERT_TRUE(repository.getRequiredSavedCredential(0));
  EXPECT_TRUE(repository.getRequiredSavedCredential(0)->isEmpty());
}

TEST_F(WorkersRepositoryTest, NumbersAndMissingServerAreReadAsTexts) {
  storeText(R"([{"id":123456,"name":"rig","password":"p"}])");
  const auto list = repository.getSavedCredentials();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].id, "123456");
  EXPECT_TRUE(list[0].isFree());
  // An empty list of bindings still rewrites what is stored. Here the numeric id becomes text, the
  // missing rentedServer becomes an empty text and the password leaves the file.
  await(repository.rentedServerIdToCredential({}));
  EXPECT_EQ(storedText(), R"([{"id":"123456","name":"rig","password":"","rentedServer":""}])")
      << "rewritten with strings, password moved to the keyring";
  EXPECT_EQ(repository.getSavedCredentials()[0].password, "p");
}

TEST_F(WorkersRepositoryTest, InvalidElementsFailWithoutTouchingTheText) {
  // The first five are valid JSON of the wrong shape: an empty name, no password, a null id,
  // elements that are not objects, and an object where the array belongs. The last breaks off
  // midway, so it fails in parsing and has another prefix.
  const std::vector<std::pair<QString, std::string>> cases = {
      {R"([{"id":"1","name":"","password":"p"}])", "Invalid credentials data: "},
      {R"([{"id":"1","name":"n"}])", "Invalid credentials data: "},
      {R"([{"id":null,"name":"n","password":"p"}])", "Invalid credentials data: "},
      {R"([1,2])", "Invalid credentials data: "},
      {R"({"id":"1"})", "Invalid credentials data: "},
      {R"([{"id":"1",)", "malformed JSON"},
  };
  for (const auto& [text, prefix] : cases) {
    SCOPED_TRACE(text.toStdString());
    storeText(text);
    try {
      repository.getSavedCredentials();
      FAIL();
    } catch (const std::exception& e) {
      // rfind() with position 0 can match only at the start, which makes this a prefix check.
      EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
    // Expected from the call itself, without await(). The deletion below is awaited instead, and
    // reports its failure as an AppException with a prefix of its own.
    EXPECT_THROW(repository.rentedServerIdToCredential({{{"rigId", "1"}, {"rentedServer", "2"}}}), std::exception);
    try {
      await(repository.deleteCredentialById("1"));
      FAIL();
    } catch (const AppException& e) {
      EXPECT_TRUE(e.message().startsWith("Error deleting credential: "));
    }
    // A list that cannot be read must not be written back, or the entries in it would be lost.
    EXPECT_EQ(storedText(), text);
  }
}

TEST_F(WorkersRepositoryTest, BindingRebindingAndFreeing) {
  storeABCD();
  // An empty rig id and an unknown one match no worker, and neither is an error.
  await(repository.rentedServerIdToCredential({{{"rigId", ""}, {"rentedServer", "1"}}, {{"rigId", "Z"}, {"rentedServer", "1"}}}));
  EXPECT_EQ(repository.getSavedCredentials()[0].rentedServer, "");
  // Held, not awaited, so that the next read happens before the test has waited for the write.
  auto writing = repository.rentedServerIdToCredential({{{"rigId", "A"}, {"rentedServer", "77"}}});
  EXPECT_EQ(repository.getSavedCredentials()[0].rentedServer, "77") << "seen at once, without waiting";
  await(std::move(writing));
  await(repository.rentedServerIdToCredential({{{"rigId", "A"}, {"rentedServer", "78"}}}));
  EXPECT_EQ(repository.getSavedCredentials()[0].rentedServer, "78");
  // An empty rentedServer frees the worker again.
  await(repository.rentedServerIdToCredential({{{"rigId", "A"}, {"rentedServer", ""}}}));
  EXPECT_TRUE(repository.getSavedCredentials()[0].isFree());
  EXPECT_EQ(ids(repository.getSavedCredentials()), (QStringList{"A", "B", "C", "D"})) << "order kept";
}

TEST_F(WorkersRepositoryTest, DeleteRemovesEveryMatchAndClearRemovesTheKey) {
  // Two workers share id 1 with another between them, so a deletion that stops at its first match
  // would leave one behind.
  storeText(R"([{"id":"1","name":"a","password":"p1"},{"id":"2","name":"b","password":"p2"},{"id":"1","name":"c","password":"p1"}])");
  await(repository.deleteCredentialById("1"));
  EXPECT_EQ(ids(repository.getSavedCredentials()), QStringList{"2"});
  await(repository.deleteCredentialById("nope"));
  EXPECT_EQ(ids(repository.getSavedCredentials()), QStringList{"2"});
  // Clearing takes the key away; it does not store an empty array.
  await(repository.clearSavedCredentials());
  EXPECT_FALSE(store->contains("workers_credentials"));
  EXPECT_TRUE(repository.getSavedCredentials().isEmpty());
}

TEST_F(WorkersRepositoryTest, PasswordsNeverReachThePreferencesFile) {
  await(repository.appendCredentials({{"11", "rig-11", "pw-SECRET-11", ""}, {"12", "rig-12", "pw-SECRET-12", ""}}));
  EXPECT_FALSE(config.fileText().contains("pw-SECRET"));
  // Shows that the workers did reach the file; without this, a file never written would pass the
  // check above.
  EXPECT_TRUE(config.fileText().contains("rig-11"));
  auto reopened = config.open();
  SettingsService settings2(*reopened);
  WorkersRepository again(nullptr, settings2, *reopened);
  const auto list = again.getSavedCredentials();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[1].password, "pw-SECRET-12") << "read back from the keyring by a fresh store";
}

TEST_F(WorkersRepositoryTest, WorkersSharingAnIdKeepTheirOwnPasswords) {
  // Two different workers carry id 5, so the id alone cannot name a keyring entry: the second
  // password would overwrite the first.
  await(repository.appendCredentials({{"5", "first", "pw-first", ""}, {"6", "other", "pw-other", ""}, {"5", "second", "pw-second", ""}}));
  await(repository.rentedServerIdToCredential({{{"rigId", "6"}, {"rentedServer", "900"}}}));  // a rewrite
  const auto reopened = config.open();
  // The running store may still hold passwords in memory; the reopened one has only the file and
  // the keyring to go by, so both are checked.
  for (auto* each : {store.get(), reopened.get()}) {
    SettingsService s(*each);
    const auto list = WorkersRepository(nullptr, s, *each).getSavedCredentials();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].password, "pw-first");
    EXPECT_EQ(list[1].password, "pw-other");
    EXPECT_EQ(list[2].password, "pw-second");
  }
}

// Hand-edited files may hold an id that reads like a numbered one: the third worker below must
// not share the second one's keyring entry, or a rewrite hands one of them the other's password.
TEST_F(WorkersRepositoryTest, AnIdReadingLikeANumberedOneKeepsItsOwnPassword) {
  // The look-alike id comes after, before and between the plain ones, and in the last order it is
  // itself repeated.
  const std::vector<QStringList> orders = {{"7", "7", "7#2"}, {"7#2", "7", "7"}, {"7", "7#2", "7", "7#2"}};
  // Inside this loop the name ids hides the fixture's ids() function.
  for (const QStringList& ids : orders) {
    SCOPED_TRACE(ids.join(' ').toStdString());
    QStringList elements;
    // Passwords are numbered by position and not by id, so a swap between workers with equal ids
    // shows.
    for (int i = 0; i < ids.size(); ++i)
      elements << QStringLiteral(R"({"id":"%1","name":"rig-%2","password":"pw-%2","rentedServer":""})").arg(ids[i]).arg(i);
    storeText("[" + elements.join(',') + "]");
    await(repository.rentedServerIdToCredential({}));  // a rewrite: the passwords move to the keyring
    EXPECT_FALSE(storedText().contains("pw-"));
    const auto reopened = config.open();
    for (auto* each : {store.get(), reopened.get()}) {
      SettingsService s(*each);
      const auto list = WorkersRepository(nullptr, s, *each).getSavedCredentials();
      ASSERT_EQ(list.size(), ids.size());
      for (int i = 0; i < ids.size(); ++i) EXPECT_EQ(list[i].password, QStringLiteral("pw-%1").arg(i)) << i;
    }
  }
}

// A run whose keyring write failed, or a run with the keyring locked from the start: the list
// stays readable, the workers whose passwords are not at hand are listed as such and never
// handed to a batch order, and their passwords come back once the keyring answers.
TEST_F(WorkersRepositoryTest, PasswordsOutOfReachNeverMakeTheListUnreadable) {
  // Saved while the keyring works, so these two passwords are out of reach for a store opened once
  // the vault is down.
  await(repository.appendCredentials({{"1", "one", "pw-1", ""}, {"2", "two", "pw-2", ""}}));
  auto vault = std::make_shared<RefusingVault>(config.service());
  vault->setDown(true);
  // Has to be opened after setDown(true); otherwise this store could have read the passwords
  // beforehand.
  auto locked = config.open(vault);
  SettingsService lockedSettings(*locked);
  WorkersRepository lockedRepository(nullptr, lockedSettings, *locked);

  auto list = lockedRepository.getSavedCredentials();
  ASSERT_EQ(list.size(), 2);
  EXPECT_FALSE(list[0].passwordAvailable());
  // Both workers are unbound, yet neither counts, because a worker without its password is of no
  // use to an order.
  EXPECT_FALSE(lockedRepository.getRequiredSavedCredential(1)) << "no usable credential";

  // The refusal does not fail the call: the running store keeps the new password and still returns
  // it below.
  await(lockedRepository.appendCredentials({{"3", "three", "pw-3", ""}}));  // refused by the keyring
  await(lockedRepository.rentedServerIdToCredential({{{"rigId", "1"}, {"rentedServer", "44"}}}));
  list = lockedRepository.getSavedCredentials();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[2].password, "pw-3");
  // Only worker 3 qualifies: 1 is now bound to server 44 and the password of 2 is still missing.
  EXPECT_EQ(ids(*lockedRepository.getRequiredSavedCredential(1)), QStringList{"3"});

  // A later run that had the keyring refuse everything still lists every worker.
  {
    auto stillLocked = config.open(vault);
    SettingsService s(*stillLocked);
    EXPECT_EQ(WorkersRepository(nullptr, s, *stillLocked).getSavedCredentials().size(), 3);
  }

  vault->setDown(false);
  // Hands over what the keyring refused earlier. It has to finish before the configuration is
  // reopened below, since a fresh store can find pw-3 only if it was saved.
  await(locked->retryPendingSecrets());
  list = lockedRepository.getSavedCredentials();
  EXPECT_EQ(list[0].password, "pw-1") << "the keyring's passwords are back";
  EXPECT_EQ(list[0].rentedServer, "44");
  EXPECT_EQ(list[1].password, "pw-2");
  EXPECT_EQ(list[2].password, "pw-3");
  auto reopened = config.open();
  SettingsService s(*reopened);
  list = WorkersRepository(nullptr, s, *reopened).getSavedCredentials();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0].password + list[1].password + list[2].password, "pw-1pw-2pw-3") << "nothing lost";
}

TEST_F(WorkersRepositoryTest, ErrorTextsNeverHoldAPassword) {
  await(repository.appendCredentials({{"1", "one", "pw-SECRET-1", ""}}));
  // The element loses its name; the password is still in the keyring and in clear text in a
  // second, older element.
  storeText(R"([{"id":"1","name":"","password":"","rentedServer":""},{"id":"2","name":"","password":"pw-SECRET-2"}])");
  // All three calls read the invalid list, but they report it differently: the deletion is awaited
  // and puts its own text in front.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { repository.getSavedCredentials(); },
           [&] { repository.rentedServerIdToCredential({}); },
           [&] { await(repository.deleteCredentialById("1")); }}) {
    try {
      call();
      // Records the failure without leaving the test, so the remaining calls are still tried.
      ADD_FAILURE() << "an invalid element must fail";
    } catch (const std::exception& e) {
      // An AppException carries a message() besides what(), so both texts are searched for the
      // password.
      const QString text = QString::fromUtf8(e.what()) + (dynamic_cast<const AppException*>(&e)
                                                               ? static_cast<const AppException&>(e).message()
                                                               : QString());
      // Looked for anywhere in the text, since the deletion's prefix may come before it.
      EXPECT_TRUE(text.contains("Invalid credentials data: ")) << text.toStdString();
      EXPECT_FALSE(text.contains("pw-SECRET")) << text.toStdString();
    }
  }
}

}  // namespace
