// Any bytes as the marketplace's answer to a create-order request (one server) or to a batch of
// spot-auction orders: each reader either fails with a message or gives fields that read back
// the same once written out again, and neither may crash, leak or touch memory it does not own.

#include "foundation/json_text.h"
#include "infrastructure/repositories/batch_orders.h"
#include "infrastructure/repositories/create_order_request.h"

#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

namespace json = boost::json;

json::array textList(const QStringList& texts) {
  json::array out;
  for (const QString& text : texts) out.push_back(json_text::toJsonString(text));
  return out;
}

[[noreturn]] void differ(const char* what) {
  std::fprintf(stderr, "%s does not read back as it was read\n", what);
  std::abort();
}

void checkSingle(const json::value& reply) {
  create_order::Reply first;
  try {
    first = create_order::readReply(reply);
  } catch (const std::exception&) {
    return;
  }
  const json::value written = json::object{{"status", json_text::toJsonString(first.status)}, {"error", json_text::toJsonString(first.error)}};
  const create_order::Reply again = create_order::readReply(json::parse(json_text::write(written)));
  if (again.status != first.status || again.error != first.error) differ("the create-order reply");
}

void checkBatch(const json::value& reply) {
  CreateOrderResponse first;
  try {
    first = CreateOrderResponse::fromJson(reply);
  } catch (const std::exception&) {
    return;
  }
  const json::value written = json::object{{"status", json_text::toJsonString(first.status)},
                                           {"failed_to_oc_servers", textList(first.failedToOcServers)},
                                           {"failed_to_rent_servers", textList(first.failedToRentServers)},
                                           {"too_low_bids_servers", json::array()},
                                           {"code", 0}};
  const CreateOrderResponse again = CreateOrderResponse::fromJson(json::parse(json_text::write(written)));
  if (again.status != first.status || again.failedToOcServers != first.failedToOcServers ||
      again.failedToRentServers != first.failedToRentServers)
    differ("the batch reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the HTTP client reads every JSON reply.
  json::error_code ec;
  const json::value reply = json::parse(json::string_view(reinterpret_cast<const char*>(data), size), ec);
  if (ec) return 0;
  checkSingle(reply);
  checkBatch(reply);
  return 0;
}
