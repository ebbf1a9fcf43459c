/*
 * Describes creating workers in a farm and listing them. Both calls share one reader, so a
 * creation's reply and a later listing come out as the same kind of credentials list.
 */
#include "infrastructure/market/hive_calls.h"

#include "infrastructure/repositories/worker_records.h"

#include <QUrl>
#include <boost/json.hpp>

namespace hive_calls {

namespace {

// The farm id is typed by the user: encoded, it stays one path segment whatever it holds.
QString farmPath(const QString& farmId, const char* rest) {
  return QStringLiteral("/farms/") + QString::fromLatin1(QUrl::toPercentEncoding(farmId)) + QString::fromLatin1(rest);
}

QList<WorkerCredentials> readWorkers(const HttpResponse& reply) { return worker_records::createdWorkers(reply.json()); }

}  // namespace

Call<QList<WorkerCredentials>> createWorkers(const QString& farmId, int count) {
  boost::json::array data;
  // The count travels only as the length of "data": 3 gives three equal objects, and zero or a
  // negative count gives an empty list.
  for (int i = 0; i < count; ++i) data.push_back(boost::json::object{{"platform", 1}});
  RemoteCall call = describeCall(RemoteApi::Hive, farmPath(farmId, "/workers/multi"), QStringLiteral("Saving error: "));
  call.body = boost::json::value(boost::json::object{{"data", std::move(data)}});
  // With this flag, a 2xx reply that readWorkers cannot read is raised as OutcomeUnknown rather
  // than as a plain failure.
  call.changesState = true;
  return {std::move(call), readWorkers};
}

Call<QList<WorkerCredentials>> listWorkers(const QString& farmId) {
  RemoteCall call = describeCall(RemoteApi::Hive, farmPath(farmId, "/workers"), QStringLiteral("Failed to list workers: "));
  call.method = "GET";
  return {std::move(call), readWorkers};
}

}  // namespace hive_calls
