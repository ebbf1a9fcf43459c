// The column lists built from the field catalogues: titles, kinds, patterns, pick lists and
// flags as the grids show them, and every column naming a field its feed's table writes.

#include "domain/columns/flashbid_columns.h"
#include "domain/columns/offer_columns.h"
#include "domain/columns/order_columns.h"
#include "domain/columns/server_columns.h"
#include "domain/columns/worker_columns.h"
#include "infrastructure/feeds/orders_feed.h"
#include "infrastructure/feeds/servers_feed.h"
#include "infrastructure/feeds/snapshot_feed.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Kind = GridColumn::Kind;

// One entry checks a single column, found by its position, together with the length of the whole
// list it belongs to. The list is given as a function, so it is built when its case runs.
struct Expected {
  const char* grid;
  std::function<std::vector<GridColumn>()> columns;
  // The size of the complete list, not the number of entries in the table below.
  std::size_t count;
  std::size_t at;
  const char* field;
  const char* title;
  Kind kind;
  // Null for the other kinds, which skips the pattern check.
  const char* pattern;  // number columns
  QStringList items;    // select columns
  // This and the next two fields come last with defaults, so an entry spells them out just where a
  // column differs: the worker link sets link, and the worker id sets a width of 120.
  bool pickListFilter = false;
  bool link = false;
  int width = 200;
};

TEST(FieldCatalogueTest, ColumnsShowEachFieldAsTheGridsDo) {
  // The pick lists are compared in order as well as by content, so "true" has to come before
  // "false", and "null", where offered, last.
  const QStringList tf = {"true", "false"};
  const QStringList tfn = {"true", "false", "null"};
  // For each list the final column is among those checked, such as 40 of 41 for servers and 28 of
  // 29 for orders. A column added, removed or moved shows up as a wrong count or as a neighbour's
  // field at the checked position, so both numbers need updating along with the catalogue.
  const std::vector<Expected> cases = {
      {"servers", server_columns::all, 41, 0, "rig_id", "Rig ID", Kind::Number, "#,###", {}},
      {"servers", server_columns::all, 41, 1, "rented", "Rented", Kind::Select, nullptr, tf, false},
      {"servers", server_columns::all, 41, 2, "mining", "Mining profitability", Kind::Select, nullptr, tf, true},
      {"servers", server_columns::all, 41, 10, "on_demand_ormix_usd_gpu", "On demand - Ormix -> $ per GPU", Kind::Number, "#,###.##", {}},
      {"servers", server_columns::all, 41, 21, "gpu_array", "GPU list", Kind::Text, nullptr, {}},
      {"servers", server_columns::all, 41, 32, "mainline", "Mainline", Kind::Select, nullptr, tfn, false},
      {"servers", server_columns::all, 41, 33, "oc", "OC", Kind::Select, nullptr, tfn, true},
      {"servers", server_columns::all, 41, 40, "my_server", "My", Kind::Text, nullptr, {}},
      {"orders", order_columns::all, 29, 2, "worker_link", "Worker Link", Kind::Text, nullptr, {}, false, true},
      {"orders", order_columns::all, 29, 3, "si", "Sever ID", Kind::Number, "#,###", {}},
      {"orders", order_columns::all, 29, 4, "paused", "Paused", Kind::Select, nullptr, tfn, true},
      {"orders", order_columns::all, 29, 28, "specs_backend_version", "Backend version", Kind::Number, "#.##", {}},
      {"flashbid", flashbid_columns::all, 16, 1, "min_bid", "Min bid", Kind::Number, "#,###.########", {}},
      {"flashbid", flashbid_columns::all, 16, 10, "cuda", "CUDA", Kind::Number, "#,###.#", {}},
      {"flashbid", flashbid_columns::all, 16, 15, "energy_price", "Energy price", Kind::Number, "#,###.########", {}},
      {"offers", offer_columns::market, 9, 5, "rent_time", "Rent Time", Kind::Text, nullptr, {}},
      {"offers", offer_columns::market, 9, 8, "creation_time", "Creation Time", Kind::Text, nullptr, {}},
      {"user offers", offer_columns::userOffers, 17, 8, "creation_time", "Creation Time", Kind::Text, nullptr, {}},
      {"user offers", offer_columns::userOffers, 17, 10, "rent_user_id", "Rent User ID", Kind::Number, "#,###", {}},
      {"user offers", offer_columns::userOffers, 17, 16, "cancellation_time", "Cancellation time", Kind::Text, nullptr, {}},
      {"workers", worker_columns::all, 4, 0, "id", "ID", Kind::Text, nullptr, {}, false, false, 120},
      {"workers", worker_columns::all, 4, 3, "rentedServer", "Rented Server", Kind::Text, nullptr, {}},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(std::string(e.grid) + " column " + std::to_string(e.at));
    const std::vector<GridColumn> columns = e.columns();
    // Must stop the test on a mismatch: the indexing below does no bounds check and could read
    // past the end of a shorter list. It leaves the whole test, so later entries are not checked
    // in that run.
    ASSERT_EQ(columns.size(), e.count);
    const GridColumn& c = columns[e.at];
    EXPECT_EQ(c.field, QString::fromUtf8(e.field));
    EXPECT_EQ(c.title, QString::fromUtf8(e.title));
    EXPECT_EQ(c.kind, e.kind);
    if (e.pattern) {
      EXPECT_EQ(c.pattern, QString::fromUtf8(e.pattern));
    }
    EXPECT_EQ(c.items, e.items);
    EXPECT_EQ(c.pickListFilter, e.pickListFilter);
    EXPECT_EQ(c.link, e.link);
    EXPECT_EQ(c.width, e.width);
  }
}

TEST(FieldCatalogueTest, EveryColumnNamesAFieldOfItsFeed) {
  struct Feed {
    const char* name;
    std::vector<GridColumn> columns;
    // A reference, unlike the columns, which are held by value. Each fields() must therefore
    // return a list that outlives this table; a returned temporary would be gone before the loop
    // reads it.
    const std::vector<QString>& fields;
  };
  const std::vector<Feed> feeds = {{"servers", server_columns::all(), ServersFeed::fields()},
                                   {"orders", order_columns::all(), OrdersFeed::fields()},
                                   {"flashbid", flashbid_columns::all(), SnapshotFeed::fields()}};
  // Checked in one direction: a column must name a field of its feed, but a field needs no column.
  // The servers feed has 43 fields for 41 columns, so at least two of them are shown in no column.
  for (const Feed& feed : feeds) {
    for (const GridColumn& column : feed.columns)
      EXPECT_NE(std::find(feed.fields.begin(), feed.fields.end(), column.field), feed.fields.end())
          << feed.name << ": " << column.field.toStdString();
  }
  // Fixed sizes make a field added to or dropped from a feed fail here, even when no column names
  // it.
  EXPECT_EQ(ServersFeed::fields().size(), 43u);
  EXPECT_EQ(OrdersFeed::fields().size(), 29u);
  EXPECT_EQ(SnapshotFeed::fields().size(), 16u);
}

}  // namespace
