#pragma once
// HiveOS (hiveApiBase), with the bearer token: creating workers in a farm, and listing the farm's
// workers (to learn what a creation whose answer was lost made).

#include "domain/entities/worker_credentials.h"
#include "infrastructure/market/remote_call.h"

#include <QList>
#include <QString>

namespace hive_calls {

// "/farms/<farm>/workers/multi" with `count` new workers: their credentials. Changes state.
Call<QList<WorkerCredentials>> createWorkers(const QString& farmId, int count);

// "/farms/<farm>/workers" (GET): the farm's workers, read as a creation's reply is.
Call<QList<WorkerCredentials>> listWorkers(const QString& farmId);

}  // namespace hive_calls
