#pragma once
// One of the renter's orders as the marketplace reports it, and the change of price and
// overclocking the order actions send.

#include <QString>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>

struct Order {
  std::int64_t id = 0;
  double price = 0;
  std::int64_t mrl = 0;  // rental length in seconds
  QString image;
  QString currency;
  double spend = 0;
  std::int64_t ct = 0;  // creation, seconds since the epoch
  boost::json::object specs;
  std::int64_t si = 0;  // the rented server
  std::optional<double> myPastRating;
  std::int64_t monContainer = 0;  // the container's state
  QString status;                 // its text: "Deploying", "Failed", "Deployed" or "unknown"
  bool flashbid = false;
  bool paused = false;
  bool online = false;

  // Throws std::runtime_error naming the first field that is missing or of the wrong type.
  static Order fromJson(const boost::json::object& entry);
  // The text of a "mon_container" value.
  static QString statusText(std::int64_t monContainer);
};

struct EditOrder {
  std::int64_t orderId = 0;
  double price = 0;
  std::int64_t gpuCount = 0;  // one overclocking entry is sent per GPU
  std::int64_t pl = 0;        // power limit
  std::optional<std::int64_t> memLock;
  std::optional<std::int64_t> coreLock;
  std::optional<std::int64_t> memOffset;
  std::optional<std::int64_t> coreOffset;
};
