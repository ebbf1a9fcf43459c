#pragma once
// The spot auction ("Flash bid") through the marketplace v1 API, which takes the marketplace API
// key in an "auth" header. Today: changing the price and overclocking of existing orders.

#include "domain/entities/order.h"

#include <QString>
#include <boost/json/fwd.hpp>
#include <memory>
#include <qcoro/qcorotask.h>

class HttpClient;
class SettingsService;

class FlashbidRepository {
 public:
  FlashbidRepository(std::shared_ptr<HttpClient> client, SettingsService& settings);

  // "ok" when the marketplace lists the order among those it updated, "fail" otherwise; never
  // throws.
  QCoro::Task<QString> editOrders(EditOrder edit);

  // The request body: a list of one object, with one overclocking entry per GPU.
  static boost::json::value editBody(const EditOrder& edit);

 private:
  std::shared_ptr<HttpClient> client_;
  SettingsService& settings_;
};
