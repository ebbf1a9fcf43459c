// The demo marketplace's MARLO coin lending: paging, the user's offers in every status, lease
// and cancel moving offers between the lists.
#include "support/demo_market_harness.h"

#include <set>

using namespace demo_market_test;

namespace {

// Exercises coin lending through two lists, the market's offers and the user's own, the latter
// split into current offers and history. allUserOffers reads every page of one of the user's
// lists, and the tests use it to see where an offer sits after a lease or a cancel. A leased offer
// leaves the market and joins the user's current list; a cancelled lease reaches the history only
// after the clock has been advanced, while an offer withdrawn by its owner is there at once.
std::vector<json::object> allUserOffers(Harness& h, const std::string& token, bool history) {
  std::vector<json::object> out;
  // A page with fewer than 5 items ends the loop. With 12 offers the pages hold 5, 5 and 2; with
  // 10 a third, empty page is needed to see the end.
  for (int offset = 0;; offset += 5) {
    const Reply r = h.web("/marlo-api/marlo/user/offers?limit=5&offset=" + std::to_string(offset) +
                              (history ? "&offers_type=history" : ""),
                          token);
    EXPECT_EQ(r.status, 200) << r.body;
    const auto& items = r.at("items").as_array();
    for (const auto& i : items) out.push_back(i.as_object());
    if (items.size() < 5) break;
  }
  return out;
}

// Checks the fields that market offers and the lease reply share. A missing key makes at throw, so
// creation_time may be null but not absent.
void expectOfferTypes(const json::object& o) {
  EXPECT_TRUE(o.at("offer_number").is_int64());
  EXPECT_TRUE(o.at("id").is_string());
  EXPECT_TRUE(o.at("type").is_string());
  EXPECT_TRUE(o.at("amount").is_int64());
  EXPECT_TRUE(o.at("status").is_string());
  EXPECT_TRUE(o.at("rent_time").is_int64());
  EXPECT_TRUE(o.at("annual_rate").is_number());
  EXPECT_TRUE(o.at("total_earnings").is_number());
  EXPECT_TRUE(o.at("creation_time").is_int64() || o.at("creation_time").is_null());
}

// The user's offers carry the shared fields and more. Renter, times and rates may be null, as they
// are for an offer nobody has rented, but their keys must be present.
void expectUserOfferTypes(const json::object& o) {
  expectOfferTypes(o);
  EXPECT_TRUE(o.at("owner_user_id").is_int64());
  for (const char* key : {"rent_user_id", "rent_start_time", "expected_finish_time", "cancellation_time"})
    EXPECT_TRUE(o.at(key).is_int64() || o.at(key).is_null()) << key;
  for (const char* key : {"minute_earnings", "hour_earnings", "day_earnings"})
    EXPECT_TRUE(o.at(key).is_number() || o.at(key).is_null()) << key;
  EXPECT_TRUE(o.at("current_earnings").is_number());
  EXPECT_TRUE(o.at("cancellation_fee").is_number());
  EXPECT_TRUE(o.at("processed_cancel").is_bool());
}

}  // namespace

TEST(DemoMarketMarlo, MarketPagesByLimitAndOffset) {
  Harness h;
  const std::string token = h.signIn();
  const Reply first = h.web("/marlo-api/marlo/offers?limit=100&offset=0", token);
  ASSERT_EQ(first.status, 200);
  // count is the total over all pages, not the size of this one.
  const auto count = asInt(first.at("count"));
  EXPECT_GT(count, 300);
  EXPECT_EQ(first.at("items").as_array().size(), 100u);
  const Reply last = h.web("/marlo-api/marlo/offers?limit=100&offset=300", token);
  // Holds because the last page starts at 300: with a count of 340 it has 40 items. More than 400
  // offers would fill the page to its limit of 100 and break the equality.
  EXPECT_EQ(static_cast<std::int64_t>(last.at("items").as_array().size()), count - 300);
  EXPECT_TRUE(h.web("/marlo-api/marlo/offers?limit=100&offset=10000", token).at("items").as_array().empty());
  std::set<std::string> ids;
  for (int offset = 0; offset < count; offset += 100) {
    const Reply page = h.web("/marlo-api/marlo/offers?limit=100&offset=" + std::to_string(offset), token);
    for (const auto& o : page.at("items").as_array()) {
      expectOfferTypes(o.as_object());
      EXPECT_EQ(o.as_object().at("status").as_string(), "on_marketplace");
      ids.insert(std::string(o.as_object().at("id").as_string()));
    }
  }
  // As many distinct ids as the count means that the pages neither overlap nor skip an offer.
  EXPECT_EQ(static_cast<std::int64_t>(ids.size()), count);
  EXPECT_EQ(h.web("/marlo-api/marlo/offers?limit=abc", token).status, 400);
  EXPECT_EQ(h.web("/marlo-api/marlo/offers?offset=-5", token).status, 400);
}

TEST(DemoMarketMarlo, UserOffersInEveryStatusAndHistory) {
  Harness h;
  const std::string token = h.signIn();
  const Reply page = h.web("/marlo-api/marlo/user/offers?limit=5&offset=0", token);
  ASSERT_EQ(page.status, 200);
  EXPECT_GT(asInt(page.at("count")), 5);  // more than one page
  std::set<std::string> statuses;
  // These flags tell apart the user's roles: owner of an offer that someone rents, renter of
  // another owner's offer, and owner of one still on the market. They are gathered with |=, so a
  // single matching offer is enough.
  bool ownRentedOut = false, leasedByMe = false, onMarket = false;
  for (const auto& o : allUserOffers(h, token, false)) {
    expectUserOfferTypes(o);
    const std::string status(o.at("status").as_string());
    statuses.insert(status);
    const bool mine = asInt(o.at("owner_user_id")) == 48213;
    if (status == "on_marketplace") onMarket |= mine && o.at("rent_user_id").is_null() && o.at("minute_earnings").is_null();
    if (status == "rented") {
      ownRentedOut |= mine && !o.at("rent_user_id").is_null();
      leasedByMe |= !mine && asInt(o.at("rent_user_id")) == 48213;
      EXPECT_TRUE(o.at("expected_finish_time").is_int64());
    }
  }
  EXPECT_TRUE(statuses.count("on_marketplace") && statuses.count("rented") && statuses.count("cancelled_by_renter"));
  EXPECT_TRUE(ownRentedOut && leasedByMe && onMarket);
  std::set<std::string> history;
  for (const auto& o : allUserOffers(h, token, true)) {
    expectUserOfferTypes(o);
    history.insert(std::string(o.at("status").as_string()));
  }
  // cancelled_by_renter occurs in both lists, because such an offer stays among the current ones
  // until its cancellation is processed.
  EXPECT_TRUE(history.count("finished") && history.count("cancelled_by_owner") && history.count("cancelled_by_renter"));
  EXPECT_EQ(h.web("/marlo-api/marlo/user/offers?offers_type=past", token).status, 400);
}

// Follows one offer from the market through lease and cancel to the history, looking it up by id
// after each step.
TEST(DemoMarketMarlo, LeaseMovesAnOfferUnderTheUserAndCancelStopsIt) {
  Harness h;
  const std::string token = h.signIn();
  const Reply market = h.web("/marlo-api/marlo/offers?limit=100&offset=0", token);
  const auto marketCount = asInt(market.at("count"));
  std::string id;
  // Takes the first offer of another owner, since leasing one's own is refused with 409.
  for (const auto& o : market.at("items").as_array())
    if (asInt(o.as_object().at("owner_user_id")) != 48213) {
      id = std::string(o.as_object().at("id").as_string());
      break;
    }
  ASSERT_FALSE(id.empty());
  const Reply leased = h.web("/marlo-api/marlo/user/offers/lease/" + id, token);
  ASSERT_EQ(leased.status, 200) << leased.body;
  expectOfferTypes(leased.object());
  EXPECT_EQ(leased.at("status").as_string(), "rented");
  EXPECT_EQ(asInt(leased.at("rent_user_id")), 48213);
  // The request gives no limit, which does not matter because count is the total.
  EXPECT_EQ(asInt(h.web("/marlo-api/marlo/offers", token).at("count")), marketCount - 1);
  // Reads every page of the chosen list again on each call, so the result shows the state at that
  // moment. It is a copy, or nullopt when the id is not listed.
  auto find = [&](bool history) -> std::optional<json::object> {
    for (const auto& o : allUserOffers(h, token, history))
      if (o.at("id").as_string() == id) return o;
    return std::nullopt;
  };
  ASSERT_TRUE(find(false));
  EXPECT_EQ(find(false)->at("status").as_string(), "rented");

  EXPECT_EQ(h.web("/marlo-api/marlo/user/offers/lease/" + id, token).status, 409);  // not on the market any more
  EXPECT_EQ(h.web("/marlo-api/marlo/user/offers/lease/no-such-offer", token).status, 404);

  const Reply stopped = h.web("/marlo-api/marlo/user/offers/cancel/" + id, token);
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_EQ(stopped.at("status").as_string(), "cancelled_by_renter");
  EXPECT_FALSE(stopped.at("processed_cancel").as_bool());
  EXPECT_TRUE(find(false));  // still listed while the marketplace processes it
  // Moving the marketplace clock 120 seconds ahead lets the cancellation be processed without a
  // real wait; after it the offer must have changed lists and processed_cancel must be true.
  ASSERT_EQ(h.post("/__control/clock", json::object{{"advance_seconds", 120}}).status, 200);
  EXPECT_FALSE(find(false));
  ASSERT_TRUE(find(true));
  EXPECT_TRUE(find(true)->at("processed_cancel").as_bool());
}

// The user owns the offer here, so cancelling gives cancelled_by_owner instead of
// cancelled_by_renter.
TEST(DemoMarketMarlo, OwnerWithdrawsAnOfferFromTheMarket) {
  Harness h;
  const std::string token = h.signIn();
  std::string id;
  for (const auto& o : allUserOffers(h, token, false))
    if (o.at("status") == "on_marketplace" && asInt(o.at("owner_user_id")) == 48213) id = std::string(o.at("id").as_string());
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(h.web("/marlo-api/marlo/user/offers/lease/" + id, token).status, 409);  // own offer
  const Reply r = h.web("/marlo-api/marlo/user/offers/cancel/" + id, token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.at("status").as_string(), "cancelled_by_owner");
  bool inHistory = false;
  // The clock is not advanced before this lookup, so the withdrawn offer has to be in the history
  // right away.
  for (const auto& o : allUserOffers(h, token, true)) inHistory |= o.at("id").as_string() == id;
  EXPECT_TRUE(inHistory);
  // An offer the user owns and someone else rents cannot be stopped by the owner.
  for (const auto& o : allUserOffers(h, token, false))
    if (o.at("status") == "rented" && asInt(o.at("owner_user_id")) == 48213) {
      EXPECT_EQ(h.web("/marlo-api/marlo/user/offers/cancel/" + std::string(o.at("id").as_string()), token).status, 409);
    }
}
