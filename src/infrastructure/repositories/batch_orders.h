#pragma once
// Bids on many spot-auction servers at once: the order object of each server and the
// marketplace's answer to the batch.

#include "domain/entities/worker_credentials.h"

#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <map>

struct CreateOrderResponse {
  QString status;
  QStringList failedToOcServers;
  QStringList failedToRentServers;

  // Every key with its type: "status" (text), "failed_to_oc_servers" and
  // "failed_to_rent_servers" (lists of texts), "too_low_bids_servers" (a list) and "code" (a
  // whole number). Throws std::runtime_error naming the first key that is wrong.
  static CreateOrderResponse fromJson(const boost::json::value& reply);
};

namespace batch_orders {

// The container image every batch order runs, as the marketplace names it.
inline const char* const kImage = "c9a4e2f6b7d488d8f0bab0ff";
inline const char* const kCurrency = "ORMIX-Blockchain";

// The marketplace keeps prices to this many decimals.
inline constexpr int kPriceDecimals = 8;

// The price of a server's bid: the price per GPU times the GPU count, in the marketplace's
// decimals, rounded up, so binary floating point never lands it under the product a person
// computes (0.7 × 3 is 2.0999999999999996 in binary, under a minimum of 2.1).
double total(double pricePerGpu, int gpuCount);

// One server's bid of a batch: its price per GPU and overclocking, and the worker it gets.
struct Bid {
  QString rigId;
  int gpus = 0;
  double pricePerGpu = 0;
  std::map<QString, std::int64_t> oc;
  WorkerCredentials worker;
};

// The order for one server: "currency", "image", "renting_server", "price" (total), "oc" (the entered overclocking values once per GPU, keys in the
// marketplace's order) and "env" (the worker's id and rig password), in that order.
boost::json::object order(const QString& rigId, double pricePerGpu, int gpuCount,
                          const std::map<QString, std::int64_t>& oc, const WorkerCredentials& worker);

}  // namespace batch_orders
