#include "infrastructure/repositories/flashbid_repository_impl.h"

#include "domain/entities/app_exception.h"
#include "foundation/json_text.h"
#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"
#include "infrastructure/core/off_thread.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/repositories/snapshot_feed.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/services/settings_service.h"

#include <QLoggingCategory>
#include <QUrl>
#include <boost/json.hpp>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcFlashbid, "brimvale.flashbid")

namespace json = boost::json;

namespace {

const QString kUrlFailure = QStringLiteral("Failed to fetchSnapshotUrl: ");
const QString kSnapshotFailure = QStringLiteral("Failed to fetchSnapshot: ");

// The "auth" header's value: the key, or an empty value that is still sent (Qt drops a header
// whose value is null, and the marketplace then answers as to a request without one).
QByteArray authValue(const QString& key) {
  QByteArray value = key.toUtf8();
  if (value.isNull()) value = QByteArray("");
  return value;
}

// Free functions rather than members: a screen may drop the repository while they wait.
QCoro::Task<QString> snapshotUrl(std::shared_ptr<HttpClient> client, QString authKey) {
  std::exception_ptr error;
  try {
    const HttpHeaders headers{{QByteArrayLiteral("auth"), authValue(authKey)}};
    const HttpResponse reply =
        co_await client->get(Endpoints::current().marketApiBase + QStringLiteral("/get_flashbid"), {}, headers);
    const json::value& body = reply.json();
    if (!body.is_object()) throw std::runtime_error("the reply is not an object");
    const json::value* url = body.get_object().if_contains("v1_snapshot_url");
    if (!url) throw std::runtime_error("\"v1_snapshot_url\" is missing");
    if (!url->is_string()) throw std::runtime_error("\"v1_snapshot_url\" is not a text");
    co_return json_text::toQString(url->get_string());
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(kUrlFailure + errorText(error), error);
}

// The snapshot's bytes, undecoded: they are read off the user-interface thread.
QCoro::Task<QByteArray> snapshotBytes(std::shared_ptr<HttpClient> client, QString url) {
  // Only a web address is fetched: the reply of the marketplace API must not point the client
  // at a local file or at an address resolved against the client's own base.
  const QUrl address(url);
  const QString scheme = address.scheme();
  if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || address.host().isEmpty())
    throw std::runtime_error("the snapshot address is not an http or https URL");
  HttpRequest request;
  request.url = url;
  request.decodeJson = false;
  const HttpResponse reply = co_await client->send(std::move(request));
  co_return reply.rawBody;
}

}  // namespace

FlashbidRepository::FlashbidRepository(std::shared_ptr<HttpClient> client, SettingsService& settings)
    : client_(std::move(client)), settings_(settings), feed_(std::make_shared<SnapshotFeed>()) {}

FlashbidRepository::~FlashbidRepository() = default;

QString FlashbidRepository::authKey() const { return settings_.userAuthKey.value_or(QString()); }

const std::vector<QString>& FlashbidRepository::flashbidFields() { return SnapshotFeed::fields(); }

QCoro::Task<CreateOrderResponse> FlashbidRepository::createOrder(json::array orders) {
  const work_in_flight::Token inFlight;
  // Taken before the wait: nothing of this repository is touched after it.
  std::shared_ptr<HttpClient> client = client_;
  const HttpHeaders headers{{QByteArrayLiteral("auth"), authValue(authKey())},
                            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
  std::exception_ptr error;
  try {
    const HttpResponse reply = co_await client->post(Endpoints::current().marketApiBase + QStringLiteral("/create_flashbid_orders"),
                                                     json::value(std::move(orders)), headers);
    co_return CreateOrderResponse::fromJson(reply.json());
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to create order: ") + errorText(error), error);
}

QCoro::Task<QString> FlashbidRepository::fetchSnapshotUrl() {
  QString url = co_await snapshotUrl(client_, authKey());
  co_return url;
}

QCoro::Task<std::vector<SnapshotServer>> FlashbidRepository::fetchSnapshot() {
  const work_in_flight::Token inFlight;
  // Taken before the first wait: nothing of this repository is touched after it.
  std::shared_ptr<HttpClient> client = client_;
  const QString url = co_await snapshotUrl(client, authKey());
  std::exception_ptr error;
  try {
    const QByteArray bytes = co_await snapshotBytes(client, url);
    // Tens of megabytes take a while to read: off the user-interface thread.
    auto read = [bytes] { return SnapshotFeed::servers(bytes); };
    std::vector<SnapshotServer> servers = co_await off_thread::run<std::vector<SnapshotServer>>(std::move(read));
    co_return servers;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(kSnapshotFailure + errorText(error), error);
}

QCoro::Task<GridTable> FlashbidRepository::fetchFlashbidServers() {
  const work_in_flight::Token inFlight;
  std::shared_ptr<HttpClient> client = client_;
  std::shared_ptr<SnapshotFeed> feed = feed_;
  const QString url = co_await snapshotUrl(client, authKey());
  std::exception_ptr error;
  try {
    const QByteArray bytes = co_await snapshotBytes(client, url);
    auto read = [feed, bytes] { return feed->read(bytes); };
    GridTable rows = co_await off_thread::run<GridTable>(std::move(read));
    co_return rows;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(kSnapshotFailure + errorText(error), error);
}

json::value FlashbidRepository::editBody(const EditOrder& edit) {
  json::object oc;
  oc["pl"] = edit.pl;
  if (edit.coreLock) oc["core_lock"] = *edit.coreLock;
  if (edit.memLock) oc["mem_lock"] = *edit.memLock;
  if (edit.coreOffset) oc["core_offset"] = *edit.coreOffset;
  if (edit.memOffset) oc["mem_offset"] = *edit.memOffset;
  json::array perGpu;
  for (std::int64_t i = 0; i < edit.gpuCount; ++i) perGpu.push_back(oc);
  json::object order;
  order["order_id"] = edit.orderId;
  order["price"] = edit.price;
  order["oc"] = std::move(perGpu);
  return json::array{std::move(order)};
}

QCoro::Task<QString> FlashbidRepository::editOrders(EditOrder edit) {
  try {
    const HttpHeaders headers{{QByteArrayLiteral("auth"), authValue(authKey())},
                              {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    const auto reply = co_await client_->post(Endpoints::current().marketApiBase + QStringLiteral("/edit_flashbid_orders"),
                                              editBody(edit), headers);
    const json::value& body = reply.json();
    const json::value* updated = body.is_object() ? body.get_object().if_contains("success_to_update_ids") : nullptr;
    if (!updated || !updated->is_array()) throw std::runtime_error("\"success_to_update_ids\" is not a list");
    for (const json::value& id : updated->get_array()) {
      if ((id.is_int64() && id.get_int64() == edit.orderId) ||
          (id.is_uint64() && edit.orderId >= 0 && id.get_uint64() == static_cast<std::uint64_t>(edit.orderId)))
        co_return QStringLiteral("ok");
    }
    co_return QStringLiteral("fail");
  } catch (...) {
    // The outcome is not shown; the reload that follows shows the order as it is.
    qCWarning(lcFlashbid).noquote() << "editing order" << edit.orderId << "failed:" << errorText(std::current_exception());
  }
  co_return QStringLiteral("fail");
}
