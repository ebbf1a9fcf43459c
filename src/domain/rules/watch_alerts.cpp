/*
 * Turns reloads of the servers feed into alerts for watched rigs. observe() reduces the table to
 * one small state per watched rig, parseLimits() supplies the price limits, and Tracker::update()
 * compares both with what it noted at its previous call. The tracker is the only part that keeps
 * state between reloads, so one instance has to live across them. Alerts carry plain values and
 * write their own title and text.
 */
#include "domain/rules/watch_alerts.h"

#include "foundation/exact_json.h"
#include "foundation/json_text.h"
#include "foundation/number_pattern.h"

#include <boost/json.hpp>
#include <cmath>

namespace watch_alerts {

namespace {

// A price per GPU the marketplace really asks: a rig without the price has 0 there, and one
// without GPUs an infinite or undefined figure.
std::optional<double> priceOf(const GridTable& servers, int column, std::size_t row) {
  // A column the feed does not have reads as no price, not as an error.
  if (column < 0 || !servers.present(row, static_cast<std::size_t>(column))) return std::nullopt;
  const std::optional<double> price = servers.value(row, static_cast<std::size_t>(column)).asNumber();
  if (!price || !std::isfinite(*price) || *price <= 0) return std::nullopt;
  return price;
}

}  // namespace

QString dollars(double value) {
  static const text_forms::NumberPattern kPrice(QStringLiteral("#,###.####"));
  return QStringLiteral("$") + kPrice.format(value);
}

bool usableLimit(double limit) { return std::isfinite(limit) && limit > 0; }

std::map<QString, double> parseLimits(const QString& text) {
  std::map<QString, double> limits;
  const QByteArray utf8 = text.toUtf8();
  boost::json::error_code ec;
  const boost::json::value value = exact_json::parse(std::string_view(utf8.constData(), utf8.size()), ec);
  // A text that cannot be parsed gives no limits at all, while a bad entry in a good object costs
  // only itself.
  if (ec || !value.is_object()) return limits;
  for (const auto& [rigId, limit] : value.get_object()) {
    if (!limit.is_number()) continue;
    const double number = limit.to_number<double>();
    if (usableLimit(number)) limits[json_text::toQString(rigId)] = number;
  }
  return limits;
}

QString limitsText(const std::map<QString, double>& limits) {
  boost::json::object object;
  // The map is ordered by id, so equal limits are written as the same text.
  for (const auto& [id, value] : limits) object[json_text::toJsonString(id)] = value;
  return json_text::writeQ(object);
}

std::map<QString, RigState> observe(const GridTable& servers, const std::set<QString>& rigIds) {
  std::map<QString, RigState> states;
  const int rigColumn = servers.fieldIndex(QStringLiteral("rig_id"));
  if (rigColumn < 0 || rigIds.empty()) return states;
  const int rentedColumn = servers.fieldIndex(QStringLiteral("rented"));
  const int onDemandColumn = servers.fieldIndex(QStringLiteral("on_demand_ormix_usd_gpu"));
  const int spotColumn = servers.fieldIndex(QStringLiteral("spot_ormix_usd_gpu"));
  // Each distinct id the feed sent is judged once, in the column's pool, and every row then only
  // looks its id up: whole numbers (as the feed sends them) are compared as numbers, without
  // writing each of tens of thousands of ids out as text.
  const GridTable::Column& ids = servers.column(static_cast<std::size_t>(rigColumn));
  std::set<std::int64_t> watchedNumbers;
  for (const QString& rigId : rigIds) {
    bool whole = false;
    const qlonglong number = rigId.toLongLong(&whole);
    // An id whose number prints differently stays out of this set and can match only feed values
    // that are not integers, by their text.
    if (whole && QString::number(number) == rigId) watchedNumbers.insert(number);  // "20005", not "020005"
  }
  const std::vector<GridValue>& pool = ids.pool.values();
  // One flag per pool entry, in the pool's order, so that a row finds its answer with
  // ids.ids[row].
  std::vector<std::uint8_t> watchedEntry(pool.size(), 0);
  bool anyWatched = false;
  // Entry 0 is not judged and keeps its 0, so rows pointing at it are skipped below.
  for (std::size_t entry = 1; entry < pool.size(); ++entry) {
    const GridValue& value = pool[entry];
    watchedEntry[entry] = value.isInt() ? watchedNumbers.count(value.toInt()) > 0 : rigIds.count(value.textForm()) > 0;
    anyWatched = anyWatched || watchedEntry[entry];
  }
  // Spares the walk over the rows when the feed lists none of the watched rigs.
  if (!anyWatched) return states;
  for (std::size_t row = 0; row < servers.rowCount(); ++row) {
    if (!watchedEntry[ids.ids[row]]) continue;
    RigState state;
    // A missing column or an empty cell also counts as rentable.
    state.rentable = rentedColumn < 0 || !servers.present(row, static_cast<std::size_t>(rentedColumn)) ||
                     servers.value(row, static_cast<std::size_t>(rentedColumn)).textForm() != QLatin1String("true");
    state.onDemandUsdPerGpu = priceOf(servers, onDemandColumn, row);
    state.spotUsdPerGpu = priceOf(servers, spotColumn, row);
    // Keyed by the id's text, the form the watch list uses. If a rig has several rows, the last
    // one decides.
    states[servers.value(row, static_cast<std::size_t>(rigColumn)).textForm()] = state;
  }
  return states;
}

// Both price kinds share a title; only text() tells on demand from spot.
QString Alert::title() const {
  return kind == Kind::Rentable ? QStringLiteral("Rig %1 is free to rent").arg(rigId)
                                : QStringLiteral("Rig %1 is below your price").arg(rigId);
}

QString Alert::text() const {
  switch (kind) {
    case Kind::Rentable: return QStringLiteral("Watch-listed rig %1 can be rented now.").arg(rigId);
    case Kind::OnDemandBelow:
      return QStringLiteral("Rig %1: on demand %2 per GPU, below %3.").arg(rigId, dollars(price), dollars(limit));
    case Kind::SpotBelow:
      return QStringLiteral("Rig %1: spot %2 per GPU, below %3.").arg(rigId, dollars(price), dollars(limit));
  }
  // Reached only if `kind` holds a value outside the enum.
  return {};
}

std::vector<Alert> Tracker::update(const std::set<QString>& watched, const std::map<QString, RigState>& rigs,
                                  const std::map<QString, double>& limits) {
  std::vector<Alert> alerts;
  std::map<QString, Seen> next;
  for (const QString& rigId : watched) {
    const auto before = seen_.find(rigId);
    const bool firstLook = before == seen_.end();
    const Seen was = firstLook ? Seen{} : before->second;
    Seen now;
    // A rig the marketplace does not list cannot be rented; coming back counts as freeing up.
    const auto state = rigs.find(rigId);
    // For an unlisted rig all flags of `now` stay false, so a price below its limit is also
    // announced again when the rig returns.
    if (state != rigs.end()) {
      now.rentable = state->second.rentable;
      const std::optional<double>& onDemand = state->second.onDemandUsdPerGpu;
      const std::optional<double>& spot = state->second.spotUsdPerGpu;
      const auto limit = limits.find(rigId);
      // Without a limit both price flags stay false, so a limit set later can alert at once. A
      // price equal to the limit is not below it.
      if (limit != limits.end()) {
        now.onDemandBelow = onDemand && *onDemand < limit->second;
        now.spotBelow = spot && *spot < limit->second;
      }
      // `was` is all false on a first look, so without the firstLook test each free rig would
      // alert as soon as it was watched.
      if (!firstLook && now.rentable && !was.rentable) alerts.push_back(Alert{rigId, Alert::Kind::Rentable, 0, 0});
      // The flag is true only when both a price and a limit were found, which is what allows the
      // two dereferences.
      if (now.onDemandBelow && !was.onDemandBelow)
        alerts.push_back(Alert{rigId, Alert::Kind::OnDemandBelow, *onDemand, limit->second});
      if (now.spotBelow && !was.spotBelow) alerts.push_back(Alert{rigId, Alert::Kind::SpotBelow, *spot, limit->second});
    }
    next[rigId] = now;
  }
  // Rigs taken off the watch list are forgotten: put back, they start afresh.
  seen_ = std::move(next);
  return alerts;
}

}  // namespace watch_alerts
