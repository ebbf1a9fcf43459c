#pragma once
// Faults on demand: per path, the next N requests get a chosen status and body, a delay, a
// dropped connection, or a reply cut after its head and part of its body (then silence, or a
// dropped connection). Scripted through the loopback-only control endpoint; thread-safe.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct FaultRule {
  std::string path;    // exact path, or a prefix when it ends in "*"
  std::string method;  // empty: any
  std::optional<int> status;
  std::optional<std::string> body;  // default: a JSON error naming the fault
  std::string contentType = "application/json";
  // A Location header for the scripted reply (a redirect).
  std::optional<std::string> location;
  int delayMs = 0;
  bool drop = false;
  // The route acts (an order is placed, a bid taken), then the connection is lost before a byte
  // of its reply: the fault a client must not answer by sending the request again.
  bool dropAfterActing = false;
  // The reply (the scripted one, or the route's own) stops after its head and this many bytes of
  // its body: then nothing more is sent for stallMs (or until the client closes the connection),
  // or the connection is closed at once.
  std::optional<std::size_t> stallAfterBytes;
  std::optional<std::size_t> dropAfterBytes;
  int stallMs = kLongStallMs;
  int remaining = 1;  // -1: until cleared

  static constexpr int kLongStallMs = 600000;

  bool matches(const std::string& requestMethod, const std::string& requestPath) const;
  boost::json::object toJson() const;
  // From the control endpoint's JSON; throws HttpError 400 with a readable message.
  static FaultRule fromJson(const boost::json::object& o);
};

class FaultScript {
 public:
  void add(FaultRule rule);
  void clear();
  // The first rule for this request, counted as used; nothing when none applies.
  std::optional<FaultRule> take(const std::string& method, const std::string& path);
  boost::json::array list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FaultRule> rules_;
};

}  // namespace sim
