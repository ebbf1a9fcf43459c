#pragma once
// Alerts for watch-listed rigs: a rig that becomes rentable, or whose on-demand or spot price
// per GPU (USD) falls below the limit the renter set for it. Each alert is raised once, when its
// condition starts to hold; it is raised again only after the condition has stopped holding.

#include "domain/entities/grid_table.h"

#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace watch_alerts {

// The limits, one per rig id, from their stored text {"12345": 0.35, …}; an unreadable text, or
// a limit that is not a positive finite number, is left out.
std::map<QString, double> parseLimits(const QString& text);
// The stored text of `limits`.
QString limitsText(const std::map<QString, double>& limits);
// Whether `limit` can be a limit: positive and finite.
bool usableLimit(double limit);
// A price as alerts and the watch list show it: "$0.35", up to four decimals.
QString dollars(double value);

// What one reload of the feed says about a rig.
struct RigState {
  bool rentable = false;
  std::optional<double> onDemandUsdPerGpu;  // none when the rig has no on-demand price
  std::optional<double> spotUsdPerGpu;      // none when the rig has no spot price
};

// The states of the rigs of `rigIds` found in the servers feed's rows; a rig not listed by the
// marketplace is left out. A rig counts as rentable unless "rented" says "true".
std::map<QString, RigState> observe(const GridTable& servers, const std::set<QString>& rigIds);

struct Alert {
  enum class Kind { Rentable, OnDemandBelow, SpotBelow };
  QString rigId;
  Kind kind = Kind::Rentable;
  double price = 0;  // the price that fell below the limit (price alerts only)
  double limit = 0;

  QString title() const;
  QString text() const;
};

class Tracker {
 public:
  // The alerts raised by this reload of the feed, for the rigs of the watch list `watched`
  // (`rigs` holds those the feed lists). The first look at a rig only notes whether it is
  // rentable (it did not become so); a price already below its limit is raised at once.
  std::vector<Alert> update(const std::set<QString>& watched, const std::map<QString, RigState>& rigs,
                            const std::map<QString, double>& limits);

 private:
  struct Seen {
    bool rentable = false;
    bool onDemandBelow = false;
    bool spotBelow = false;
  };
  std::map<QString, Seen> seen_;
};

}  // namespace watch_alerts
