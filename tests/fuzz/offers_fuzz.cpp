// Any bytes as a page of the MARLO market or of the user's offers: each reader either fails with
// a message or gives one row per offer with every column, and neither may crash, leak or touch
// memory it does not own. An offer of the market that cannot be read always says "test".

#include "infrastructure/repositories/offer_pages.h"

#include <QLoggingCategory>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

namespace json = boost::json;

std::size_t itemCount(const json::value& reply) {
  return reply.as_object().at("items").as_array().size();
}

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The cause of each unreadable offer goes to the debug log: not for every input.
  static const bool quiet = (QLoggingCategory::setFilterRules(QStringLiteral("brimvale.*.debug=false")), true);
  (void)quiet;
  json::error_code ec;
  const json::value reply = json::parse(json::string_view(reinterpret_cast<const char*>(data), size), ec);
  if (ec) return 0;
  try {
    const OffersFetchResult page = offer_pages::marketPage(reply);
    check(page.items.size() == itemCount(reply), "a market page lost or gained rows");
    for (const GridRow& row : page.items) check(row.entries().size() == 9, "a market row lacks columns");
  } catch (const std::exception&) {
  }
  // Each offer alone, as leasing and stopping read the one they get back.
  if (const auto* object = reply.if_object()) {
    if (const auto* items = object->if_contains("items"); items && items->is_array()) {
      for (const json::value& item : items->get_array()) {
        try {
          Offer::fromJson(item);
        } catch (const std::exception& e) {
          check(std::strcmp(e.what(), "test") == 0, "an unreadable market offer says something else than \"test\"");
        }
      }
    }
  }
  try {
    const UserOffersFetchResult page = offer_pages::userPage(reply);
    check(page.items.size() == itemCount(reply), "a page of the user's offers lost or gained rows");
    for (const GridRow& row : page.items) check(row.entries().size() == 20, "a row of the user's offers lacks columns");
  } catch (const std::exception&) {
  }
  return 0;
}
