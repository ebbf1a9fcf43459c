#pragma once
// Offers of the MARLO coin-lending market: an open offer as the market lists it, and one of the
// signed-in user's own offers (current or finished) with its renter and earnings.

#include <QString>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>

struct Offer {
  std::int64_t offerNumber = 0;
  QString id;
  QString type;
  std::int64_t amount = 0;  // coins
  QString status;           // "on_marketplace", "rented", "cancelled_by_renter", …
  std::int64_t rentTime = 0;  // seconds
  double annualRate = 0;
  double totalEarnings = 0;
  std::optional<std::int64_t> creationTime;  // milliseconds since the epoch

  // Any key missing or of another type throws std::runtime_error("test"); the real cause goes
  // to the debug log only.
  static Offer fromJson(const boost::json::value& entry);
};

struct UserOffer : Offer {
  std::int64_t ownerUserId = 0;
  std::optional<std::int64_t> rentUserId;  // nothing while no one rents the offer
  std::optional<double> minuteEarnings;
  std::optional<double> hourEarnings;
  std::optional<double> dayEarnings;
  double currentEarnings = 0;
  std::optional<std::int64_t> rentStartTime;
  double cancellationFee = 0;
  bool processedCancel = false;
  std::optional<std::int64_t> expectedFinishTime;
  std::optional<std::int64_t> cancellationTime;

  // Throws std::runtime_error naming the first key that is missing or of another type.
  static UserOffer fromJson(const boost::json::value& entry);
};

// Which of the user's offers a grid keeps: still on the market, rented by someone, finished.
enum class OfferMode { My, Rented, History };
