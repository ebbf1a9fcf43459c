/*
 * Turns the rental form and a server row into the order body, and holds the rules the form needs
 * around it: default currency, lowest spot price, checks of the typed price, and the fields and
 * ports an image calls for. body() follows one of two paths, spot or not, which differ in where
 * passwords go and which price key is sent. readReply() then interprets the marketplace's answer,
 * and placed() tells whether it means an order exists.
 */
#include "infrastructure/repositories/create_order_request.h"

#include "domain/fields/server_fields.h"
#include "foundation/json_text.h"
#include "foundation/text_forms.h"

#include <boost/json.hpp>
#include <cmath>
#include <stdexcept>

namespace json = boost::json;

namespace create_order {

namespace {

// A cell of the server row as sent back: its number, text or boolean; null when absent.
json::value cellJson(const GridValue& value) {
  if (value.isInt()) return value.toInt();
  if (value.isDouble()) return value.toDouble();
  if (value.isBool()) return value.toBool();
  if (value.isText()) return json_text::toJsonString(value.text());
  return nullptr;
}

// A form value that is there: a text (not empty) or a boolean.
const json::value* present(const json::object& values, const char* name) {
  // Missing, null and empty text all count as not filled in. A boolean false is a value and is
  // returned.
  const json::value* value = values.if_contains(name);
  if (!value || value->is_null()) return nullptr;
  if (value->is_string() && value->get_string().empty()) return nullptr;
  return value;
}

// Unlike present(), keeps an empty text as it is and gives null for a missing field, so the key
// still appears in the body.
json::value formValue(const json::object& values, const char* name) {
  const json::value* value = values.if_contains(name);
  return value ? *value : json::value(nullptr);
}

}  // namespace

json::object body(const GridRow& server, const json::object& values, const PortList& ports, const std::optional<QString>& orderType) {
  // Without an order type the comparison is false, so the order is treated as not spot.
  const bool spot = orderType == QStringLiteral("spot");
  json::object out;
  out["currency"] = formValue(values, "currency");
  json::value image = formValue(values, "image");
  // The custom choice is only a marker in the form; the image name actually sent comes from the
  // "docker" field.
  if (image.is_string() && json_text::toQString(image.get_string()) == kCustomImage) image = formValue(values, "docker");
  out["image"] = std::move(image);
  json::object portMap;
  // Keyed by port, so if a port is listed twice the later entry's type wins.
  for (const PortEntry& entry : ports) portMap[entry.port.toStdString()] = json_text::toJsonString(entry.type);
  out["ports"] = std::move(portMap);
  json::object env;
  struct EnvRow {
    const char* field;
    const char* key;
    bool whenSpot;
  };
  for (const EnvRow& row : {EnvRow{"jupyter_token", "JUPYTER_TOKEN", false}, EnvRow{"webui_password", "WEBUI_PASSWORD", true},
                            EnvRow{"ssh_password", "SSH_PASSWORD", false}, EnvRow{"rig_password", "RIG_PASSWORD", true},
                            EnvRow{"rig_id", "RIG_ID", true}}) {
    // A spot order leaves the Jupyter token and the SSH password out of "env"; they are added at
    // the top level further down.
    if (spot && !row.whenSpot) continue;
    if (const json::value* value = present(values, row.field)) env[row.key] = *value;
  }
  out["env"] = std::move(env);
  out["type"] = formValue(values, "type");
  out["renting_server"] = cellJson(server.value(server_fields::kRigId));
  const json::value* remember = present(values, "remember_password");
  out["remember_password"] = remember ? *remember : json::value(false);
  const json::value* username = present(values, "username");
  const json::value* token = present(values, "access_token");
  // Sent only when both parts are filled in as texts, joined as "name:token"; with just one of
  // them the key is left out.
  if (username && token && username->is_string() && token->is_string())
    out["dockerhub_auth"] = std::string(username->get_string()) + ":" + std::string(token->get_string());
  const json::value* currency = values.if_contains("currency");
  const QString coin = currency && currency->is_string() ? json_text::toQString(currency->get_string()) : QString();
  if (spot) {
    out["spotprice"] = formValue(values, "spotprice");
  } else if (const auto price = onDemandPrice(server, coin)) {
    out["required_price"] = *price;
  }
  if (spot) {
    if (const json::value* value = present(values, "jupyter_token")) out["jupyter_token"] = *value;
    if (const json::value* value = present(values, "ssh_password")) out["ssh_password"] = *value;
  }
  if (const json::value* command = present(values, "command")) out["command"] = *command;
  return out;
}

// Gives a price only for kOrmix, and only when the row holds a finite number above zero; 0, a
// negative value or no number gives nothing.
std::optional<double> onDemandPrice(const GridRow& server, const QString& currency) {
  if (currency != kOrmix) return std::nullopt;
  const std::optional<double> price = server.value(server_fields::kOnDemandOrmix).asNumber();
  if (!price || !std::isfinite(*price) || *price <= 0) return std::nullopt;
  return price;
}

// A result of 0 means no minimum is known: the currency is neither of the two, or the row has no
// number for it.
double minSpotPrice(const GridRow& server, const QString& currency) {
  const QString* field = currency == kBitcoin ? &server_fields::kSpotBtc : currency == kOrmix ? &server_fields::kSpotOrmix : nullptr;
  if (!field) return 0.0;
  return server.value(*field).asNumber().value_or(0.0);
}

// An empty result means the price is accepted. With a minimum of 0.5, "0.4" gets the last message
// while " 0.5 " passes, since spaces are trimmed and the minimum itself is allowed.
QString spotPriceMessage(const QString& text, double minimum) {
  if (text.isEmpty()) return QStringLiteral("This field is required");
  bool ok = false;
  const double price = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(price)) return QStringLiteral("Please enter a valid number");
  if (price < minimum) return QStringLiteral("Spot Price must be at least ") + text_forms::doubleToQString(minimum);
  return {};
}

// Image names are matched exactly, tag included. Any other image, a custom one too, falls to the
// last line: an SSH password and port 22.
ImageNeeds imageNeeds(const QString& image) {
  const PortList standard = {{QStringLiteral("22"), QStringLiteral("tcp")}, {QStringLiteral("8888"), QStringLiteral("http")}};
  if (image == QStringLiteral("ormixlabs/jupyter:ubuntu24.04-v2"))
    return {{QStringLiteral("jupyter_token"), QStringLiteral("ssh_password")}, standard};
  if (image == QStringLiteral("ormixlabs/ml-tools:0.1") || image == QStringLiteral("ormixlabs/torch:2.0.1"))
    return {{QStringLiteral("webui_password"), QStringLiteral("ssh_password")}, standard};
  if (image == QStringLiteral("ormixlabs/hiveos:0.4")) return {{QStringLiteral("rig_id"), QStringLiteral("rig_password")}, {}};
  return {{QStringLiteral("ssh_password")}, {{QStringLiteral("22"), QStringLiteral("tcp")}}};
}

std::optional<QString> defaultCurrency(const GridRow& server) {
  // Bitcoin is asked first, so it is the default where a server allows both.
  if (server.value(server_fields::kAllowedBtc).toBool()) return kBitcoin;
  if (server.value(server_fields::kAllowedOrmix).toBool()) return kOrmix;
  return std::nullopt;
}

Reply readReply(const json::value& answer) {
  const json::value* error = answer.is_object() ? answer.get_object().if_contains("error") : nullptr;
  // The "error" text is required even when the order succeeded; status and order id are optional
  // and are skipped if their type is wrong.
  if (!error || !error->is_string()) throw std::runtime_error("the reply has no error text");
  Reply reply;
  reply.error = json_text::toQString(error->get_string());
  const json::value* state = answer.get_object().if_contains("status");
  if (state && state->is_string()) reply.status = json_text::toQString(state->get_string());
  const json::value* order = answer.get_object().if_contains("order_id");
  if (order && order->is_int64()) reply.orderId = order->get_int64();
  else if (order && order->is_uint64() && order->get_uint64() <= std::uint64_t(INT64_MAX)) reply.orderId = std::int64_t(order->get_uint64());
  return reply;
}

// An order still "unverified" counts as placed; a missing or different status does not.
bool Reply::placed() const { return status == QLatin1String("completed") || status == QLatin1String("unverified"); }

}  // namespace create_order
