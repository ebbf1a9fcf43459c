// v1 API: the spot-auction snapshot, batch orders (bids) and their edits.
#include "hardware_models.h"
#include "http_error.h"
#include "json_access.h"
#include "market_state.h"
#include "market_world.h"

#include <boost/json.hpp>
#include <algorithm>

namespace sim {

namespace json = boost::json;
namespace ja = json_access;
using market_detail::round8;

// Reads the counter under the lock that the order methods hold when they raise it. It does not
// call settle, unlike snapshot.
std::int64_t MarketState::snapshotVersion() const {
  std::lock_guard lock(mutex_);
  return snapshotVersion_;
}

// Settles up to the current second before building the document, under one lock, so no order
// method can change the catalog in between.
ServerCatalog::Pieces MarketState::snapshot() {
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  return world_->catalog.snapshotDocument();
}

namespace {

// Whether an overclocking list fits the server's GPUs: one object per GPU, every value within the
// model's range, no value for a parameter the model does not support.
bool overclockingFits(const ServerRecord& s, const json::array& oc) {
  // For a server with at least one GPU this also proves the list is not empty, which the callers
  // rely on when they read its front entry.
  if (static_cast<int>(oc.size()) != s.gpuCount) return false;
  const GpuModel& gpu = HardwareModels::gpus()[static_cast<std::size_t>(s.gpuModel)];
  for (const auto& item : oc) {
    // Relies on checkOverclockingForm having passed: the entries are taken as objects and their
    // values as whole numbers without another test.
    const auto& o = item.get_object();
    // Required because the bid takes its own pl from this list.
    if (!o.contains("pl")) return false;
    for (const auto& entry : o) {
      const std::int64_t v = *ja::integer(&entry.value());
      const Range* range = nullptr;
      if (entry.key() == "pl") range = &gpu.pl;
      else if (entry.key() == "core_lock") range = &gpu.coreLock;
      else if (entry.key() == "mem_lock") range = &gpu.memLock;
      else if (entry.key() == "mem_offset") range = &gpu.memOffset;
      else if (entry.key() == "core_offset") range = &gpu.coreOffset;
      // A key that matched none of the names above leaves range null and is refused here, so the
      // null test must come first. Both ends of the range are allowed.
      if (!range || !range->supported || v < range->min || v > range->max) return false;
    }
  }
  return true;
}

// Checks the form of an overclocking list; throws HttpError 400.
void checkOverclockingForm(const json::value* oc, const std::string& where) {
  // A null pointer stands for a missing field and gets the same message as a wrong type.
  if (!oc || !oc->is_array()) throw HttpError(400, where + ": \"oc\" must be a list of overclocking objects");
  for (const auto& item : oc->get_array()) {
    if (!item.is_object()) throw HttpError(400, where + ": every \"oc\" entry must be an object");
    for (const auto& entry : item.get_object())
      if (!ja::integer(&entry.value()))
        throw HttpError(400, where + ": oc \"" + std::string(entry.key()) + "\" must be a whole number");
  }
}

}  // namespace

// Works in two phases. Parsing needs no lock and throws on the first malformed entry; after that,
// entries are judged one by one under the lock, and a refusal goes into a reply list instead of an
// exception.
json::object MarketState::createFlashbidOrders(std::int64_t userId, const json::array& orders) {
  // The form of the whole batch first: a malformed batch changes nothing.
  struct Parsed {
    std::string serverText;
    std::optional<std::int64_t> serverId;
    double price;
    // Points into the caller's array, which must outlive the call; the list is copied once an
    // order is made.
    const json::array* oc;
    std::string rigId, rigPass;
    std::string image;
  };
  std::vector<Parsed> batch;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const std::string where = "order " + std::to_string(i + 1);
    if (!orders[i].is_object()) throw HttpError(400, where + " must be an object");
    const auto& o = orders[i].get_object();
    Parsed p;
    const json::value* server = ja::field(o, "renting_server");
    if (server && server->is_string()) p.serverText = std::string(server->get_string());
    else if (const auto id = ja::integer(server)) p.serverText = std::to_string(*id);
    else throw HttpError(400, where + ": \"renting_server\" must be a server id");
    // A text that gives no id is not a form error. The id stays empty and the entry ends up in
    // failed_to_rent_servers under the text the client sent.
    p.serverId = ja::integer(server, true);
    const auto price = ja::number(ja::field(o, "price"));
    if (!price) throw HttpError(400, where + ": \"price\" must be a number");
    p.price = *price;
    const auto currency = ja::text(ja::field(o, "currency"));
    if (!currency) throw HttpError(400, where + ": \"currency\" must be a text");
    if (*currency != kOrmix) throw HttpError(400, where + ": spot-auction orders are paid in " + std::string(kOrmix));
    const auto image = ja::text(ja::field(o, "image"));
    if (!image || image->empty()) throw HttpError(400, where + ": \"image\" must be a text");
    p.image = *image;
    checkOverclockingForm(ja::field(o, "oc"), where);
    p.oc = &ja::field(o, "oc")->get_array();
    const json::value* env = ja::field(o, "env");
    if (!env || !env->is_object()) throw HttpError(400, where + ": \"env\" must be an object");
    const json::value* rigId = ja::field(env->get_object(), "rig_id");
    const json::value* rigPass = ja::field(env->get_object(), "rig_pass");
    // The id may come as text or number but is kept as text, the form in which it is compared with
    // the workers below. An empty text counts as missing.
    if (rigId && rigId->is_string()) p.rigId = std::string(rigId->get_string());
    else if (const auto id = ja::integer(rigId)) p.rigId = std::to_string(*id);
    if (p.rigId.empty()) throw HttpError(400, where + ": env \"rig_id\" must be the HiveOS worker id");
    if (!rigPass || !rigPass->is_string() || rigPass->get_string().empty())
      throw HttpError(400, where + ": env \"rig_pass\" must be the worker's password");
    p.rigPass = std::string(rigPass->get_string());
    batch.push_back(std::move(p));
  }

  std::lock_guard lock(mutex_);
  const std::int64_t nowSec = nowMs() / 1000;
  settle(nowSec);
  World& w = *world_;
  json::array failedOc, failedRent, tooLow, created;
  bool any = false;
  // Entries see the effects of earlier ones. If a batch names a server twice and the first entry
  // wins it, the second fails because userOrderId is set; if the first was outbid, the second
  // replaces its bid.
  for (const Parsed& p : batch) {
    ServerRecord* s = p.serverId ? w.catalog.find(*p.serverId) : nullptr;
    if (!s || !s->openForBidding() || s->userOrderId != 0 || s->flakyHost || s->owner == userId) {
      failedRent.emplace_back(p.serverText);
      continue;
    }
    if (!overclockingFits(*s, *p.oc)) {
      failedOc.emplace_back(p.serverText);
      continue;
    }
    // A bid under the server's minimum is refused outright; one that is outbid stands, inactive.
    if (p.price < s->minBid) {
      failedRent.emplace_back(p.serverText);
      continue;
    }
    // The user's earlier bids on this server are replaced by the new one.
    std::erase_if(s->bids, [&](const Bid& b) { return b.owner == userId; });
    Bid bid;
    bid.owner = userId;
    bid.id = w.nextBidId++;
    bid.price = p.price;
    // The bid carries the first GPU's pl, even if the others differ.
    bid.pl = static_cast<int>(*ja::integer(ja::field(p.oc->front().get_object(), "pl")));
    // Inactive bids do not count, and a tie loses: against an active 2.00, a bid of 2.00 is outbid
    // and 2.01 wins.
    const bool outbid = std::any_of(s->bids.begin(), s->bids.end(), [&](const Bid& b) { return b.active && b.price >= p.price; });
    s->bidsChanged = true;
    any = true;
    // An outbid entry is stored at the back with no order and no fee, yet it still counts as a
    // change to the snapshot.
    if (outbid) {
      bid.tooLow = true;
      s->bids.push_back(bid);
      tooLow.emplace_back(p.serverText);
      w.catalog.markChanged(*s);
      continue;
    }
    // Clearing the others before the insert leaves the new bid as the one active bid, at the
    // front.
    for (Bid& b : s->bids) b.active = false;  // the highest bid takes the server
    bid.active = true;
    s->bids.insert(s->bids.begin(), bid);
    s->baseRental = 0;
    Order o;
    o.id = w.nextOrderId++;
    o.userId = userId;
    o.serverId = s->id;
    o.type = "spot";
    o.flashbid = true;
    o.currency = kOrmix;
    o.image = p.image;
    o.price = p.price;
    o.mrl = static_cast<std::int64_t>(s->mrlHours) * 3600;
    o.ct = nowSec;
    o.deployReadyAt = nowSec + settings_.deploySeconds;
    o.fee = round8(p.price * 0.1);
    o.creationFee = round8(p.price * 0.005);
    o.env = json::object{{"rig_id", p.rigId}, {"rig_pass", p.rigPass}};
    o.oc = *p.oc;
    // From here on the server refuses further bids through this method, as the check at the top of
    // the loop wants a userOrderId of 0.
    s->userOrderId = o.id;
    s->userOrderOnDemand = false;
    w.catalog.markChanged(*s);
    for (Worker& wk : w.workers) {
      // Compared as text, so "007" does not match worker 7. Without a match the order still
      // stands, with no worker bound to it.
      if (std::to_string(wk.id) == p.rigId) {
        wk.boundServer = s->id;
        wk.boundOrder = o.id;
      }
    }
    auto& wallet = w.wallets[userId];
    // The second half of the pair is the ORMIX balance. Just the creation fee is taken here, 0.01
    // for a price of 2.00, not the price or the 10% fee.
    wallet.second = round8(wallet.second - o.creationFee);
    created.emplace_back(json::object{{"renting_server", p.serverText}, {"order_id", o.id}});
    w.orders.push_back(std::move(o));
  }
  // Raised once per batch, however many bids went in; a batch of nothing but refusals leaves the
  // version alone.
  if (any) {
    ++snapshotVersion_;
    changed();
  }
  json::object reply;
  // The status is ok even if no entry succeeded, so a client has to read the lists.
  reply["status"] = "ok";
  reply["code"] = 0;
  reply["failed_to_oc_servers"] = std::move(failedOc);
  reply["failed_to_rent_servers"] = std::move(failedRent);
  reply["too_low_bids_servers"] = std::move(tooLow);
  reply["created_orders"] = std::move(created);
  return reply;
}

// Follows the same two phases as createFlashbidOrders: a form error throws before the lock, a
// refused edit lands in the failed list while the others go ahead.
json::object MarketState::editFlashbidOrders(std::int64_t userId, const json::array& edits) {
  struct Parsed {
    std::int64_t orderId;
    double price;
    const json::array* oc;
  };
  std::vector<Parsed> batch;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::string where = "edit " + std::to_string(i + 1);
    if (!edits[i].is_object()) throw HttpError(400, where + " must be an object");
    const auto& o = edits[i].get_object();
    const auto id = ja::integer(ja::field(o, "order_id"), true);
    if (!id) throw HttpError(400, where + ": \"order_id\" must be an order id");
    const auto price = ja::number(ja::field(o, "price"));
    if (!price) throw HttpError(400, where + ": \"price\" must be a number");
    checkOverclockingForm(ja::field(o, "oc"), where);
    batch.push_back({*id, *price, &ja::field(o, "oc")->get_array()});
  }
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  World& w = *world_;
  json::array updated, failed;
  for (const Parsed& p : batch) {
    // Matching the user as well makes another user's order look the same as one that does not
    // exist.
    auto it = std::find_if(w.orders.begin(), w.orders.end(), [&](const Order& o) { return o.id == p.orderId && o.userId == userId; });
    ServerRecord* s = it == w.orders.end() ? nullptr : w.catalog.find(it->serverId);
    // The test of s must stay first: it is null when no order was found, and then the iterator may
    // not be read. The minimum bid applies to ORMIX orders; those in another currency need just a
    // price above 0.
    const bool editable = s && (it->flashbid || it->type == "spot") && p.price > 0 &&
                          (it->currency != kOrmix || p.price >= s->minBid) && overclockingFits(*s, *p.oc);
    if (!editable) {
      failed.emplace_back(p.orderId);
      continue;
    }
    it->price = p.price;
    // The running fee follows the new price, 0.3 for 3.00, while creationFee and the wallet stay
    // as they were.
    it->fee = round8(p.price * 0.1);
    it->oc = *p.oc;
    for (Bid& b : s->bids) {
      // A spot order without a bid matches nothing here, so the edit changes just the order
      // itself.
      if (b.owner == userId && b.active) {
        b.price = p.price;
        b.pl = static_cast<int>(*ja::integer(ja::field(p.oc->front().get_object(), "pl")));
        s->bidsChanged = true;
      }
    }
    w.catalog.markChanged(*s);
    updated.emplace_back(p.orderId);
  }
  if (!updated.empty()) {
    ++snapshotVersion_;
    changed();
  }
  json::object reply;
  reply["status"] = "ok";
  reply["success_to_update_ids"] = std::move(updated);
  reply["failed_to_update_ids"] = std::move(failed);
  return reply;
}

}  // namespace sim
