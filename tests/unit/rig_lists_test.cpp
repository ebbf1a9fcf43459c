// The stored watch and black lists: decoding, the add and remove rules, and what is written.

#include "infrastructure/services/rig_lists.h"

#include "domain/entities/app_exception.h"
#include "infrastructure/storage/preferences_store.h"
#include "domain/rules/group_list.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using test_support::await;

namespace {

// Reduces a list to its id texts so that one comparison checks both the ids and their order.
QStringList ids(const std::vector<GroupListEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.rigIdText();
  return out;
}

}  // namespace

TEST(GroupListTest, DecodeKeepsOnlyRigIdAndReasonInOrder) {
  const auto entries = decodeAndMapGroupList({
      R"({"rigId":"5","reason":"fast","extra":1})",
      R"({"reason":"no id"})",
      R"({"rigId":"9"})",
      R"({"rigId":12345,"reason":"number id"})",
  });
  // An object without a rigId still yields an entry, so positions match the input: index 1 is the
  // entry with no id and index 3 the one with a number.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(ids(entries), (QStringList{"5", "", "9", "12345"}));
  EXPECT_EQ(entries[0].reasonText(), "fast");
  EXPECT_EQ(entries[2].reasonText(), "") << "an absent reason shows as the empty text";
  EXPECT_TRUE(entries[0].hasRigId("5"));
  EXPECT_FALSE(entries[3].hasRigId("12345")) << "a stored number never equals a rig id text";
  EXPECT_EQ(encodeGroupList({entries[0]}), QStringList{R"({"rigId":"5","reason":"fast"})"}) << "extra keys dropped";
  EXPECT_TRUE(decodeAndMapGroupList({}).empty());
}

TEST(GroupListTest, TextsThatAreNotObjectsFailTheDecoding) {
  // Valid JSON of the wrong kind (list, text, null), a cut-off object and an empty text. Each
  // follows a good entry, so the throw shows that one bad text fails the whole list instead of
  // being skipped.
  for (const char* text : {"[1,2]", "\"5\"", "{\"rigId\":", "", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeAndMapGroupList({R"({"rigId":"1","reason":"r"})", text}), AppException);
  }
}

class RigListsTest : public ::testing::Test {
 protected:
  // Must stay declared before the store: members are built in order and the store's initializer
  // calls config.open(). Destruction runs in reverse, so the store goes first.
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
};

TEST_F(RigListsTest, AddAppendsInOrderAndRefusesDuplicates) {
  EXPECT_TRUE(rig_lists::read(*store, rig_lists::kWatchlist).empty()) << "absent key is an empty list";
  // Each add is awaited before the next starts, so the stored order is the call order 5, 3, 9,
  // which also differs from sorted order.
  for (const char* id : {"5", "3", "9"}) ASSERT_TRUE(await(rig_lists::add(*store, rig_lists::kWatchlist, id, "r")));
  EXPECT_EQ(store->getStringList("watchlist"),
            (QStringList{R"({"rigId":"5","reason":"r"})", R"({"rigId":"3","reason":"r"})", R"({"rigId":"9","reason":"r"})"}));

  // The reason differs from the stored "r" so that the check on entries[1] can tell a kept entry
  // from a replaced one.
  const auto again = await(rig_lists::add(*store, rig_lists::kWatchlist, "3", "another reason"));
  EXPECT_FALSE(again) << "a rig already listed is not added again";
  const auto entries = rig_lists::read(*store, rig_lists::kWatchlist);
  EXPECT_EQ(ids(entries), (QStringList{"5", "3", "9"}));
  EXPECT_EQ(entries[1].reasonText(), "r") << "the first reason stays";
  EXPECT_FALSE(store->contains("blacklist")) << "the other list is untouched";
}

TEST_F(RigListsTest, RemoveDropsEveryEntryOfTheRigAndAlwaysWrites) {
  // Written straight to the store, because add would refuse the second entry for rig 3.
  await(store->setStringList("blacklist", {R"({"rigId":"3","reason":"a"})", R"({"rigId":"5","reason":"b"})",
                                           R"({"rigId":"3","reason":"c"})", R"({"rigId":"9"})"}));
  const auto kept = await(rig_lists::remove(*store, rig_lists::kBlacklist, "3"));
  EXPECT_EQ(ids(kept), (QStringList{"5", "9"}));
  // The kept entries are encoded anew, so rig 9, stored without a reason, comes back with
  // "reason":null.
  EXPECT_EQ(store->getStringList("blacklist"),
            (QStringList{R"({"rigId":"5","reason":"b"})", R"({"rigId":"9","reason":null})"}));

  // Removing a rig that is not there still writes the list (here: creates the key).
  const auto none = await(rig_lists::remove(*store, rig_lists::kWatchlist, "7"));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(store->getStringList("watchlist"), QStringList{});
  // An empty list alone proves no write, since an absent key reads as empty too.
  EXPECT_TRUE(store->contains("watchlist"));
}

TEST_F(RigListsTest, AListWithABrokenEntryIsNeitherChangedNorRewritten) {
  // The good entry comes first and is the one remove is asked for, so neither call may act on the
  // readable part and lose the broken text.
  const QStringList stored = {R"({"rigId":"1","reason":"r"})", "not json"};
  await(store->setStringList("watchlist", stored));
  EXPECT_THROW(await(rig_lists::add(*store, rig_lists::kWatchlist, "2", "r")), AppException);
  EXPECT_THROW(await(rig_lists::remove(*store, rig_lists::kWatchlist, "1")), AppException);
  EXPECT_EQ(store->getStringList("watchlist"), stored);
  // A second store is opened on the same configuration, so the check does not rest on what the
  // first one holds in memory.
  EXPECT_EQ(config.open()->getStringList("watchlist"), stored);
}

TEST_F(RigListsTest, AFailedWriteThrowsAndKeepsTheStoredList) {
  // Stored while the folder is still writable, to give the failing add a list to preserve.
  await(rig_lists::add(*store, rig_lists::kWatchlist, "1", "r"));
  // The folder gives way to a plain file of its name: nothing can be written there.
  ASSERT_TRUE(QDir(config.path()).removeRecursively());
  {
    // Opening for writing creates the file; the inner scope closes it before the add runs.
    QFile blocker(config.path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  EXPECT_THROW(await(rig_lists::add(*store, rig_lists::kWatchlist, "2", "r")), PreferencesError);
  EXPECT_EQ(ids(rig_lists::read(*store, rig_lists::kWatchlist)), QStringList{"1"}) << "memory keeps the old list";
  // The fixture's store and config are destroyed after this body, so the folder is put back first.
  QFile::remove(config.path());
  QDir().mkpath(config.path());
}
