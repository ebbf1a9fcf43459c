// Picking the server rent --cheapest orders: which free servers count, how they rank, and what a
// pick that finds nothing says. Small tables of servers as the servers feed writes them.
#include "cli/exit_codes.h"
#include "cli/server_pick.h"
#include "domain/columns/server_columns.h"
#include "domain/fields/server_fields.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace cli;

namespace {

// A free 1-GPU server in the marketplace coin at `price` a day, rated `rating`; `change` adjusts it.
GridRow server(int id, std::optional<double> price, std::optional<double> rating = 4.0) {
  // The base row meets each condition that the refusal cases below break one at a time, so a case
  // changes just the field it is about. Note the mixed kinds: rented is the text "false", while
  // the server's ownership and the accepted coins are booleans.
  GridRow row{{server_fields::kRigId, id},         {server_fields::kRented, QStringLiteral("false")},
              {server_fields::kMyServer, false},   {server_fields::kMrl, 168},
              {server_fields::kAllowedOrmix, true}, {server_fields::kAllowedBtc, true},
              {server_fields::kGpu, QStringLiteral("1x RTX 4090")}, {server_fields::kGpuram, 24},
              {server_fields::kNetCc, QStringLiteral("DE")}};
  // Without a price neither price field is set at all, so the row has no such entries, rather than
  // a price of zero that would rank as the cheapest.
  if (price) row.set(server_fields::kOnDemandOrmix, *price);
  // The spot minimum is half the daily price, which the spot cases rely on: server(2, 2.5) asks
  // for a bid of at least 1.25.
  if (price) row.set(server_fields::kSpotOrmix, *price / 2);
  if (rating) row.set(server_fields::kRatingAvg, *rating);
  return row;
}

// Works on its own copy of the row and returns it, so calls can be nested inside a case's list of
// servers. Passing GridValue() gives the field a blank value.
GridRow with(GridRow row, const QString& field, GridValue value) {
  row.set(field, std::move(value));
  return row;
}

// Rows may carry different fields, since price and rating are optional. The columns are therefore
// the union of the fields of all rows, in the order first met, and a cell whose row lacks the
// field is left unwritten.
GridTable tableOf(const std::vector<GridRow>& rows) {
  std::vector<QString> fields;
  for (const GridRow& row : rows)
    for (const auto& [field, value] : row.entries())
      if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
  GridTable table(fields);
  for (const GridRow& row : rows) {
    const std::size_t r = table.addRows();
    // The cast to an unsigned index needs the field to be found, which holds because the union
    // above took in the fields of these same rows.
    for (const auto& [field, value] : row.entries()) table.set(r, static_cast<std::size_t>(table.fieldIndex(field)), value);
  }
  return table;
}

// Without a spot bid the pick goes by the on-demand price; with one it goes by the spot minimum.
// The query is passed both as typed and parsed, and a refusal is expected to repeat the typed
// text.
PickRules rules(const QString& where = {}, std::optional<int> gpus = std::nullopt, const QString& currency = QStringLiteral("ORMIX-Blockchain"),
                std::optional<double> spotBid = std::nullopt) {
  return PickRules{where, parseWhere(where, server_columns::all()), gpus, currency, spotBid};
}

}  // namespace

TEST(CliServerPickTest, TheCheapestFreeServerWinsThenTheHigherRatingThenTheLowerId) {
  struct Case {
    const char* name;
    std::vector<GridRow> servers;
    PickRules rules;
    // The rig id of the expected server, not its row: row order and ids differ in some cases.
    int picked;
    // Counts the free servers that fit the query and the GPU count, before price plays a part. A
    // server with no price, or with a minimum above the bid, still counts; a refused one does not.
    std::size_t matched;
  };
  // In the refusal case six servers at 0.5 each break one condition, so losing any single check
  // would let one of them beat server 9 at 8.0. A blank rented or accepted-coin value refuses just
  // like a bad one. In the first spot case the minimums are 1.0, 2.0 and 0.5 against a bid of 1.5:
  // servers 1 and 3 qualify and 3 wins, with all three counted. In the second, 5.0 is over the bid
  // of 2.0, which leaves server 2 at 1.25.
  const std::vector<Case> cases = {
      {"lowest price", {server(1, 9.0), server(2, 3.0), server(3, 5.0)}, rules(), 2, 3},
      {"same price: higher rating", {server(1, 3.0, 4.1), server(2, 3.0, 4.9), server(3, 3.0, 4.5)}, rules(), 2, 3},
      {"same price and rating: lower id", {server(7, 3.0, 4.5), server(5, 3.0, 4.5), server(6, 3.0, 4.5)}, rules(), 5, 3},
      {"no rating ranks below any", {server(1, 3.0, std::nullopt), server(2, 3.0, 1.0)}, rules(), 2, 2},
      {"the query narrows", {server(1, 1.0), with(server(2, 2.0), server_fields::kNetCc, QStringLiteral("US"))}, rules("net_cc=US"), 2, 1},
      {"exactly the GPUs asked for",
       {server(1, 1.0), with(server(2, 4.0), server_fields::kGpu, QStringLiteral("2x RTX 4090")),
        with(server(3, 3.0), server_fields::kGpu, QStringLiteral("4x RTX 4090"))},
       rules({}, 2), 2, 1},
      {"refused for sure: never picked",
       {with(server(1, 0.5), server_fields::kRented, QStringLiteral("true")), with(server(2, 0.5), server_fields::kMyServer, true),
        with(server(3, 0.5), server_fields::kMrl, 0), with(server(4, 0.5), server_fields::kAllowedOrmix, false),
        with(server(5, 0.5), server_fields::kAllowedOrmix, GridValue()), with(server(6, 0.5), server_fields::kRented, GridValue()),
        server(9, 8.0)},
       rules(), 9, 1},
      {"a server without a price is counted, not picked", {server(1, std::nullopt), server(2, 8.0)}, rules(), 2, 2},
      {"spot: the lowest minimum bid that the bid meets",
       {server(1, 2.0), server(2, 4.0), server(3, 1.0)}, rules({}, std::nullopt, QStringLiteral("ORMIX-Blockchain"), 1.5), 3, 3},
      {"spot: a minimum above the bid is left out",
       {server(1, 10.0), server(2, 2.5)}, rules({}, std::nullopt, QStringLiteral("ORMIX-Blockchain"), 2.0), 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in a variable because the pick names its server by row number, which has to be looked
    // up in this same table afterwards.
    const GridTable table = tableOf(c.servers);
    const Pick pick = pickCheapest(table, c.rules);
    EXPECT_EQ(table.value(pick.row, static_cast<std::size_t>(table.fieldIndex(server_fields::kRigId))).toInt(), c.picked);
    EXPECT_EQ(pick.matched, c.matched);
  }
}

TEST(CliServerPickTest, NothingToPickIsARefusalThatSaysWhy) {
  struct Case {
    const char* name;
    std::vector<GridRow> servers;
    PickRules rules;
    QString says;
  };
  // The first server has 24 GB and one GPU, so it fails both the query and the GPU count. In the
  // bitcoin case both servers accept the coin and count as free, but no price is listed in it. In
  // the last case the minimums are 5.0 and 10.0 against a bid of 1.0.
  const std::vector<Case> cases = {
      {"no match echoes the query", {server(1, 1.0)}, rules("gpuram>=80 net_cc=DE", 2),
       "no free server that takes ORMIX-Blockchain matches \"gpuram>=80 net_cc=DE\" with 2 GPUs; no order was placed"},
      {"nothing free at all", {with(server(1, 1.0), server_fields::kRented, QStringLiteral("true"))}, rules(),
       "no free server that takes ORMIX-Blockchain is on the market"},
      {"bitcoin has no listed price", {server(1, 1.0), server(2, 2.0)}, rules({}, std::nullopt, QStringLiteral("bitcoin")),
       "lists no on-demand price in bitcoin for the 2 free servers"},
      {"every minimum above the bid", {server(1, 10.0), server(2, 20.0)}, rules({}, std::nullopt, QStringLiteral("ORMIX-Blockchain"), 1.0),
       "none of the 2 free servers takes a spot bid of 1.0 ORMIX-Blockchain (2 of them ask more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      pickCheapest(tableOf(c.servers), c.rules);
      // Reached when no exception came. It records a failure without leaving the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "picked a server";
    } catch (const CliFailure& e) {
      EXPECT_EQ(e.code(), kRefused);
      // The expected text is a fragment, so the message may say more before or after it.
      EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
    }
  }
}
