#include "infrastructure/repositories/flashbid_repository_impl.h"

#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/services/settings_service.h"

#include <QLoggingCategory>
#include <boost/json.hpp>

Q_LOGGING_CATEGORY(lcFlashbid, "brimvale.flashbid")

namespace json = boost::json;

FlashbidRepository::FlashbidRepository(std::shared_ptr<HttpClient> client, SettingsService& settings)
    : client_(std::move(client)), settings_(settings) {}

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
    const HttpHeaders headers{{QByteArrayLiteral("auth"), settings_.userAuthKey.value_or(QString()).toUtf8()},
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
