// Sending the request, apart from building it: the fuzz target of the body and the reply reads
// build without the HTTP client.
#include "infrastructure/repositories/create_order_request.h"

#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"

namespace json = boost::json;

namespace create_order {

QCoro::Task<Reply> send(std::shared_ptr<HttpClient> client, json::object body) {
  const HttpResponse reply = co_await client->post(Endpoints::current().marketWebBase + QStringLiteral("/webapi/create_order"),
                                                   json::value(std::move(body)));
  co_return readReply(reply.json());
}

}  // namespace create_order
