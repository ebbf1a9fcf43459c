#include "infrastructure/repositories/servers_repository_impl.h"

#include "domain/entities/app_exception.h"
#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/services/json_text.h"
#include "infrastructure/services/preferences_store.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <QRegularExpression>
#include <boost/json.hpp>
#include <cmath>
#include <qcoro/qcorofuture.h>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcRent, "brimvale.rent")

namespace {

namespace json = boost::json;

// A record of the wrong shape: fails the whole feed rather than one row.
class FeedShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const json::value* at(const json::value* value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  const auto* found = value->get_object().if_contains(key);
  return found && !found->is_null() ? found : nullptr;
}

GridValue asSent(const json::value* value) { return value ? GridValue::fromJson(*value) : GridValue(); }

const json::object& objectOf(const json::value& reply) {
  if (!reply.is_object()) throw std::runtime_error("the reply is not an object");
  return reply.get_object();
}

void requireOk(const json::value& reply, const char* failure) {
  const auto* status = objectOf(reply).if_contains("status");
  if (!status || !status->is_string() || status->get_string() != "ok") throw AppException(QString::fromLatin1(failure));
}

double numberOf(const json::value& value, const char* what) {
  if (value.is_double()) return value.get_double();
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  throw std::runtime_error(std::string(what) + " is not a number");
}

QString textOf(const json::value* value, const char* what) {
  if (!value || !value->is_string()) throw std::runtime_error(std::string(what) + " is missing");
  return json_text::toQString(value->get_string());
}

// Text forms of a list's entries joined with ", "; nothing without a list.
std::optional<QString> joined(const json::value* list) {
  if (!list) return std::nullopt;
  if (!list->is_array()) throw FeedShapeError("a list field is not a list");
  QStringList parts;
  for (const auto& entry : list->get_array()) parts << json_text::displayText(entry);
  return parts.join(QStringLiteral(", "));
}

// The key of a server id for the "my_servers" lookup.
std::string idKey(const json::value& id) { return id.is_string() ? std::string(id.get_string()) : json_text::write(id); }

// Field names shared by every row, so rows share their text instead of copying it.
struct Fields {
  QString rigId = QStringLiteral("rig_id"), myServer = QStringLiteral("my_server"), ownerId = QStringLiteral("owner_id"),
          mrl = QStringLiteral("mrl"), gpuCoin = QStringLiteral("gpu_coin"), gpuCoinRevenue = QStringLiteral("gpu_coin_revenue"),
          cpuCoin = QStringLiteral("cpu_coin"), cpuCoinRevenue = QStringLiteral("cpu_coin_revenue"), mining = QStringLiteral("mining"),
          onDemand = QStringLiteral("on_demand_ormix"), onDemandUsd = QStringLiteral("on_demand_ormix_usd"),
          onDemandUsdGpu = QStringLiteral("on_demand_ormix_usd_gpu"), spot = QStringLiteral("spot_ormix"),
          spotUsd = QStringLiteral("spot_ormix_usd"), spotUsdGpu = QStringLiteral("spot_ormix_usd_gpu"),
          rented = QStringLiteral("rented"), mb = QStringLiteral("mb"), cpu = QStringLiteral("cpu"), cpus = QStringLiteral("cpus"),
          ram = QStringLiteral("ram"), disk = QStringLiteral("disk"), diskSpeed = QStringLiteral("disk_speed"),
          gpu = QStringLiteral("gpu"), gpuram = QStringLiteral("gpuram"), netCc = QStringLiteral("net_cc"),
          netDown = QStringLiteral("net_down"), netUp = QStringLiteral("net_up"), pcieRev = QStringLiteral("pcie_rev"),
          pcieWidth = QStringLiteral("pcie_width"), ratingAvg = QStringLiteral("rating_avg"), ratingCnt = QStringLiteral("rating_cnt"),
          reliability = QStringLiteral("reliability"), gpuArray = QStringLiteral("gpu_array"), allowedBtc = QStringLiteral("allowed_btc"),
          allowedOrmix = QStringLiteral("allowed_ormix"), backendVersion = QStringLiteral("backend_version"),
          cudaVersion = QStringLiteral("cuda_version"), xfs = QStringLiteral("xfs"), stockOc = QStringLiteral("stock_oc"),
          oc = QStringLiteral("oc"), pl = QStringLiteral("pl"), stockPl = QStringLiteral("stock_pl"), mainline = QStringLiteral("mainline");
};

const Fields& fields() {
  static const Fields f;
  return f;
}

GridValue textValue(const std::optional<QString>& text) { return text ? GridValue(*text) : GridValue(); }

GridRow buildRow(const json::value& record, const std::unordered_set<std::string>& mine, double ormixUsd,
                 const HashrateData& hashrates, QHash<QString, QString>& gpuKeys, QHash<QString, QString>& cpuKeys) {
  const Fields& f = fields();
  const json::value* specs = at(&record, "specs");
  const json::value* gpuArray = at(&record, "gpu_array");
  if (!gpuArray || !gpuArray->is_array()) throw FeedShapeError("a server has no gpu_array list");
  const double gpuCount = static_cast<double>(gpuArray->get_array().size());

  auto priceOf = [&](std::string_view kind) -> std::pair<const json::value*, double> {
    const json::value* price = at(at(at(&record, "price"), kind), "ORMIX-Blockchain");
    if (!price) return {nullptr, 0.0};
    if (!price->is_number()) throw FeedShapeError("a price is not a number");
    return {price, numberOf(*price, "price")};
  };
  const auto [onDemandSent, onDemand] = priceOf("on_demand");
  const auto [spotSent, spot] = priceOf("spot");

  // Estimates by normalised model name; the normalisation of a name is worked out once.
  const GpuHashrate* gpuEstimate = nullptr;
  if (const json::value* gpuName = at(specs, "gpu"); gpuName && gpuName->is_string()) {
    const QString name = json_text::toQString(gpuName->get_string());
    auto key = gpuKeys.find(name);
    if (key == gpuKeys.end()) key = gpuKeys.insert(name, RentRepository::formatGpuName(name));
    const auto it = hashrates.gpuHashrates.find(*key);
    if (it != hashrates.gpuHashrates.end()) gpuEstimate = &*it;
  }
  const CpuHashrate* cpuEstimate = nullptr;
  if (const json::value* cpuName = at(specs, "cpu"); cpuName && cpuName->is_string()) {
    const QString name = json_text::toQString(cpuName->get_string());
    auto key = cpuKeys.find(name);
    if (key == cpuKeys.end()) key = cpuKeys.insert(name, RentRepository::formatCpuName(name));
    const auto it = hashrates.cpuHashrates.find(*key);
    if (it != hashrates.cpuHashrates.end()) cpuEstimate = &*it;
  }
  const double gpuRevenue = (gpuEstimate ? gpuEstimate->revenueUsd24 : 0.0) * gpuCount;
  const double cpuRevenue = cpuEstimate ? cpuEstimate->revenueUsd24 : 0.0;
  const double onDemandUsd = onDemand * ormixUsd;
  const double spotUsd = spot * ormixUsd;
  // Strictly greater; a not-a-number result is not greater.
  const bool mining = (gpuRevenue + cpuRevenue - onDemandUsd > 0) || (gpuRevenue + cpuRevenue - spotUsd > 0);

  std::optional<bool> allowedBtc, allowedOrmix;
  if (const json::value* coins = at(&record, "allowed_coins")) {
    if (!coins->is_array()) throw FeedShapeError("allowed_coins is not a list");
    allowedBtc = allowedOrmix = false;
    for (const auto& coin : coins->get_array()) {
      if (!coin.is_string()) continue;
      if (coin.get_string() == "bitcoin") allowedBtc = true;
      if (coin.get_string() == "ORMIX-Blockchain") allowedOrmix = true;
    }
  }

  const json::value* plList = at(specs, "pl");
  const json::value* stockPlList = at(specs, "stock_pl");
  const std::optional<QString> pl = joined(plList);
  const std::optional<QString> stockPl = joined(stockPlList);
  bool mainline;
  if (!plList && !stockPlList) mainline = true;
  else if (!plList || !stockPlList) mainline = false;
  else mainline = plList->get_array() == stockPlList->get_array();

  const json::value* id = at(&record, "id");
  const json::value* rented = at(&record, "rented");

  GridRow row;
  row.reserve(43);
  row.append(f.rigId, asSent(id));
  row.append(f.myServer, GridValue(id != nullptr && mine.count(idKey(*id)) > 0));
  row.append(f.ownerId, asSent(at(&record, "owner")));
  row.append(f.mrl, asSent(at(&record, "mrl")));
  row.append(f.gpuCoin, gpuEstimate ? GridValue(gpuEstimate->ticker) : GridValue());
  row.append(f.gpuCoinRevenue, GridValue(gpuRevenue));
  row.append(f.cpuCoin, cpuEstimate ? GridValue(cpuEstimate->ticker) : GridValue());
  row.append(f.cpuCoinRevenue, GridValue(cpuRevenue));
  row.append(f.mining, GridValue(mining ? QStringLiteral("true") : QStringLiteral("false")));
  row.append(f.onDemand, asSent(onDemandSent));
  row.append(f.onDemandUsd, GridValue(onDemandUsd));
  row.append(f.onDemandUsdGpu, GridValue(onDemandUsd / gpuCount));
  row.append(f.spot, asSent(spotSent));
  row.append(f.spotUsd, GridValue(spotUsd));
  row.append(f.spotUsdGpu, GridValue(spotUsd / gpuCount));
  row.append(f.rented, GridValue(rented ? json_text::displayText(*rented) : QStringLiteral("null")));
  row.append(f.mb, asSent(at(specs, "mb")));
  row.append(f.cpu, asSent(at(specs, "cpu")));
  row.append(f.cpus, asSent(at(specs, "cpus")));
  row.append(f.ram, asSent(at(specs, "ram")));
  row.append(f.disk, asSent(at(specs, "disk")));
  row.append(f.diskSpeed, asSent(at(specs, "disk_speed")));
  row.append(f.gpu, asSent(at(specs, "gpu")));
  row.append(f.gpuram, asSent(at(specs, "gpuram")));
  const json::value* net = at(specs, "net");
  row.append(f.netCc, asSent(at(net, "cc")));
  row.append(f.netDown, asSent(at(net, "down")));
  row.append(f.netUp, asSent(at(net, "up")));
  row.append(f.pcieRev, asSent(at(specs, "pcie_rev")));
  row.append(f.pcieWidth, asSent(at(specs, "pcie_width")));
  const json::value* rating = at(&record, "rating");
  row.append(f.ratingAvg, asSent(at(rating, "avg")));
  row.append(f.ratingCnt, asSent(at(rating, "cnt")));
  row.append(f.reliability, asSent(at(&record, "reliability")));
  row.append(f.gpuArray, GridValue(*joined(gpuArray)));
  row.append(f.allowedBtc, allowedBtc ? GridValue(*allowedBtc) : GridValue());
  row.append(f.allowedOrmix, allowedOrmix ? GridValue(*allowedOrmix) : GridValue());
  row.append(f.backendVersion, asSent(at(specs, "backend_version")));
  row.append(f.cudaVersion, asSent(at(&record, "cuda_version")));
  row.append(f.xfs, asSent(at(specs, "xfs")));
  row.append(f.stockOc, asSent(at(specs, "stock_oc")));
  row.append(f.oc, asSent(at(&record, "oc")));
  row.append(f.pl, textValue(pl));
  row.append(f.stockPl, textValue(stockPl));
  row.append(f.mainline, GridValue(mainline ? QStringLiteral("true") : QStringLiteral("false")));
  return row;
}

}  // namespace

RentRepository::RentRepository(std::shared_ptr<HttpClient> client, PreferencesStore& store)
    : client_(std::move(client)), store_(store) {}

QString RentRepository::formatGpuName(const QString& name) {
  static const QRegularExpression leadingCount(QStringLiteral("^\\d+x\\s*"));
  static const QRegularExpression geforce(QStringLiteral("\\bgeforce\\b"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  QString text = name.toLower();
  text.replace(leadingCount, QString());
  text.replace(geforce, QString());
  text = text.trimmed();
  if (!text.contains(QLatin1String("nvidia"))) text.prepend(QStringLiteral("nvidia "));
  text.replace(spaces, QStringLiteral(" "));
  return text.trimmed();
}

QString RentRepository::formatCpuName(const QString& name) {
  static const QRegularExpression marks(QStringLiteral("(\\(R\\)|@\\s*\\d+\\.\\d+GHz)"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  QString text = name;
  text.replace(marks, QString());
  QStringList words;
  for (const QString& word : text.trimmed().split(spaces, Qt::SkipEmptyParts))
    if (word.toLower() != QLatin1String("cpu")) words << word;
  return words.join(QLatin1Char(' ')).toLower();
}

QCoro::Task<json::value> RentRepository::fetchServers() {
  std::exception_ptr error;
  try {
    auto reply = co_await client_->post(Endpoints::current().marketWebBase + QStringLiteral("/webapi/marketplace/servers"));
    requireOk(reply.json(), "Rent request failed.");
    // Moved, not copied: the parsed reply keeps its own arena.
    co_return std::move(std::get<json::value>(reply.data));
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch servers: ") + errorText(error));
}

QCoro::Task<HashrateData> RentRepository::fetchHashrates() {
  std::exception_ptr error;
  try {
    const auto reply = co_await client_->get(Endpoints::current().marketWebBase + QStringLiteral("/webapi/mc_data"));
    const json::value& body = reply.json();
    requireOk(body, "Hashrates request failed.");
    const json::value* data = at(&body, "data");
    HashrateData out;
    auto read = [](const json::value* estimates, auto&& add) {
      if (!estimates || !estimates->is_object()) throw std::runtime_error("estimates are missing");
      for (const auto& entry : estimates->get_object()) {
        const json::value& estimate = entry.value();
        const QString name = textOf(at(at(&estimate, "device"), "name"), "device name");
        const json::value* revenue = at(&estimate, "revenue24");
        const QString ticker = textOf(at(revenue, "ticker"), "ticker");
        const json::value* usd = at(revenue, "revenueUSD24");
        if (!usd) throw std::runtime_error("revenueUSD24 is missing");
        add(name, DeviceHashrate{ticker, numberOf(*usd, "revenueUSD24")});
      }
    };
    // Later estimates with the same key win.
    read(at(data, "gpuEstimates"), [&](const QString& name, DeviceHashrate h) { out.gpuHashrates.insert(formatGpuName(name), h); });
    read(at(data, "cpuEstimates"), [&](const QString& name, DeviceHashrate h) { out.cpuHashrates.insert(name.toLower(), h); });
    co_return out;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch hashrates: ") + errorText(error));
}

QCoro::Task<Prices> RentRepository::fetchPrices() {
  std::exception_ptr error;
  try {
    const auto reply = co_await client_->post(Endpoints::current().marketWebBase + QStringLiteral("/webapi/coins/usd/prices"));
    const json::value& body = reply.json();
    requireOk(body, "Prices request failed.");
    const json::value* prices = at(&body, "coin_prices_in_usd");
    const json::value* btc = at(prices, "bitcoin");
    const json::value* ormix = at(prices, "ORMIX-Blockchain");
    if (!btc || !ormix) throw std::runtime_error("a coin price is missing");
    co_return Prices{numberOf(*btc, "bitcoin price"), numberOf(*ormix, "ORMIX price")};
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch prices: ") + errorText(error));
}

QCoro::Task<Prices> RentRepository::prices() {
  if (prices_) co_return *prices_;
  const Prices fetched = co_await fetchPrices();
  prices_ = fetched;  // a later reply of two overlapping first reads stays
  co_return fetched;
}

QCoro::Task<Balances> RentRepository::fetchBalances() {
  std::exception_ptr error;
  try {
    const auto reply = co_await client_->post(Endpoints::current().marketWebBase + QStringLiteral("/webapi/balances"));
    const json::value& body = reply.json();
    requireOk(body, "Balances request failed.");
    const json::value* wallets = at(&body, "wallets");
    if (!wallets || !wallets->is_array()) throw std::runtime_error("wallets are missing");
    auto balanceOf = [&](std::string_view coin) {
      for (const auto& wallet : wallets->get_array()) {
        const json::value* name = at(&wallet, "name");
        if (name && name->is_string() && name->get_string() == coin) {
          const json::value* balance = at(&wallet, "balance");
          if (!balance) throw std::runtime_error("a wallet has no balance");
          return numberOf(*balance, "balance");
        }
      }
      throw std::runtime_error("no " + std::string(coin) + " wallet");
    };
    const Balances balances{balanceOf("bitcoin"), balanceOf("ORMIX-Blockchain")};
    const json::value* userId = objectOf(body).if_contains("user_id");
    const QString userText = userId ? json_text::displayText(*userId) : QStringLiteral("null");
    // Started and not waited for.
    [](PreferencesStore& store, QString text) -> QCoro::Task<void> {
      try {
        co_await store.setString(QStringLiteral("user_id"), text);
      } catch (const std::exception& e) {
        qCWarning(lcRent) << "storing the user id failed:" << e.what();
      }
    }(store_, userText);
    co_return balances;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch balances: ") + errorText(error));
}

std::optional<QString> RentRepository::getUserId() const { return store_.getString(QStringLiteral("user_id")); }

std::vector<GridRow> RentRepository::buildRows(const json::value& serversReply, const Prices& prices,
                                               const HashrateData& hashrates) {
  const json::object& reply = objectOf(serversReply);
  const json::value* all = reply.if_contains("all_servers");
  const json::value* mine = reply.if_contains("my_servers");
  if (!all || !all->is_array()) throw std::runtime_error("all_servers is missing");
  if (!mine || !mine->is_array()) throw std::runtime_error("my_servers is missing");
  std::unordered_set<std::string> myIds;
  for (const auto& id : mine->get_array()) myIds.insert(idKey(id));

  QHash<QString, QString> gpuKeys, cpuKeys;
  std::vector<GridRow> rows;
  rows.reserve(all->get_array().size());
  for (const auto& record : all->get_array()) {
    try {
      rows.push_back(buildRow(record, myIds, prices.ormixUsd, hashrates, gpuKeys, cpuKeys));
    } catch (const FeedShapeError&) {
      throw;
    } catch (const std::exception& e) {
      qCDebug(lcRent) << "Exception" << e.what();
      rows.push_back(GridRow{{QStringLiteral("rig_id"), GridValue(QStringLiteral("error"))}});
    }
  }
  return rows;
}

namespace {

// What a step run off the user-interface thread gives back: its value or what it threw.
// Held by pointer: a future hands out copies of its result, and copying a decoded reply or
// 50,000 rows on the user-interface thread is the very stall this avoids.
template <typename T>
struct Outcome {
  std::shared_ptr<T> value;
  std::exception_ptr error;
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <typename T, typename F>
QCoro::Task<T> offThread(F work) {
  // Pure steps only: they touch nothing but their own arguments. (Named locals rather than
  // temporaries inside co_await: GCC 12 mishandles the latter.)
  auto guarded = [work = std::move(work)]() mutable {
    Outcome<T> result;
    try {
      result.value = std::make_shared<T>(work());
    } catch (...) {
      result.error = std::current_exception();
    }
    return result;
  };
  QFuture<Outcome<T>> future = QtConcurrent::run(std::move(guarded));
  Outcome<T> outcome = co_await future;
  co_return outcome.take();
}

}  // namespace

QCoro::Task<std::vector<GridRow>> RentRepository::fetchRentServers() {
  const work_in_flight::Token inFlight;
  // The servers reply of a large marketplace is tens of megabytes: it is decoded and turned
  // into rows on a worker thread so the window keeps answering.
  // Moved, never assigned: assigning a value kept in another arena copies it whole.
  std::optional<json::value> servers;
  {
    std::exception_ptr error;
    try {
      HttpRequest request{"POST", Endpoints::current().marketWebBase + QStringLiteral("/webapi/marketplace/servers")};
      request.decodeJson = false;
      const auto reply = co_await client_->send(std::move(request));
      const QByteArray bytes = reply.rawBody;
      auto decode = [bytes] {
        boost::system::error_code ec;
        auto value = json::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), ec,
                                 json::make_shared_resource<json::monotonic_resource>());
        if (ec) throw std::runtime_error("the reply is not valid JSON");
        requireOk(value, "Rent request failed.");
        return value;
      };
      json::value decoded = co_await offThread<json::value>(std::move(decode));
      servers.emplace(std::move(decoded));
    } catch (...) {
      error = std::current_exception();
    }
    if (error) throw AppException(QStringLiteral("Failed to fetch servers: ") + errorText(error));
  }
  const Prices current = co_await prices();
  const HashrateData hashrates = co_await fetchHashrates();
  auto build = [servers = std::move(*servers), current, hashrates] { return buildRows(servers, current, hashrates); };
  std::vector<GridRow> rows = co_await offThread<std::vector<GridRow>>(std::move(build));
  co_return rows;
}
