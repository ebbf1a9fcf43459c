#pragma once
// The credentials of the HiveOS workers this program created, and the server each is bound to.
// One JSON array under "workers_credentials"; every operation reads it anew. The passwords live
// in the keyring (one item mapping worker id to password); the array in the preferences file
// keeps the other fields and an empty "password".

#include "domain/entities/action_outcome.h"
#include "domain/entities/app_exception.h"
#include "domain/entities/worker_credentials.h"

#include <QList>
#include <QMap>
#include <boost/json/array.hpp>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <qcoro/qcorotask.h>

class MarketGateway;
class PreferencesStore;
class SettingsService;

// Raised before anything is sent when the HiveOS API token or the farm id is not set: sending
// them as "null" would only earn a refusal, and the user needs to know what to fill in.
class HiveSettingsMissing : public AppException {
 public:
  using AppException::AppException;
};

class WorkersRepository {
 public:
  WorkersRepository(std::shared_ptr<MarketGateway> gateway, SettingsService& settings, PreferencesStore& store);

  QList<WorkerCredentials> getSavedCredentials() const;
  std::optional<QList<WorkerCredentials>> getRequiredSavedCredential(int count) const;
  // Each binding holds "rigId" (a worker id) and "rentedServer" (a server id). Reads right after
  // see the change; the write to the file and keyring goes on in the returned task, which the
  // program does not wait for (a test may, so that nothing is left running when it ends).
  QCoro::Task<void> rentedServerIdToCredential(const QList<QMap<QString, QString>>& bindings);
  // Binds each worker id of `servers` to its server ("" frees it) and waits for the write. Throws
  // AppException("Saving error: " + cause) when the stored list cannot be read or written; it is
  // then as it was.
  QCoro::Task<void> setBindings(QMap<QString, QString> servers);
  QCoro::Task<void> deleteCredentialById(QString id);
  QCoro::Task<void> clearSavedCredentials();

  // Appends credentials (all as given) and waits for the write.
  QCoro::Task<void> appendCredentials(QList<WorkerCredentials> credentials);

  // Asks HiveOS for ten new workers in the stored farm and appends their credentials, free,
  // after the stored elements (which are carried over unread). Throws AppException with a
  // message beginning "Saving error: " (HiveSettingsMissing when the token or the farm id is
  // not set); nothing is stored then. When HiveOS's answer is lost after the request may have
  // reached it, `progress` is told and the farm's workers are read: the ten that were not there
  // before are kept (Done, checked), none new is Refused, anything else Unknown.
  QCoro::Task<ActionOutcome> fetchAndSaveWorkers(ActionProgress progress = {});

 protected:
  std::shared_ptr<MarketGateway> gateway_;
  SettingsService& settings_;
  PreferencesStore& store_;

 private:
  QCoro::Task<void> write(QList<WorkerCredentials> credentials);
  // Adds the new credentials after the stored elements without reading those as credentials.
  QCoro::Task<void> appendAfterStored(QList<WorkerCredentials> credentials);
  // Writes the stored elements and the keyring item of their passwords (`keep`: identities whose
  // keyring password stays when `passwords` lacks it).
  QCoro::Task<void> persist(boost::json::array elements, std::map<QString, QString> passwords, std::set<QString> keep);
};
