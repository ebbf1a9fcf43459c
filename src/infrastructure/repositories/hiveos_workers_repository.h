#pragma once
// The credentials of the HiveOS workers this program created, and the server each is bound to.
// One JSON array under "workers_credentials"; every operation reads it anew. The passwords live
// in the keyring (one item mapping worker id to password); the array in the preferences file
// keeps the other fields and an empty "password".

#include "domain/entities/worker_credentials.h"

#include <QList>
#include <QMap>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HttpClient;
class PreferencesStore;
class SettingsService;

class WorkersRepository {
 public:
  WorkersRepository(std::shared_ptr<HttpClient> client, SettingsService& settings, PreferencesStore& store);

  QList<WorkerCredentials> getSavedCredentials() const;
  std::optional<QList<WorkerCredentials>> getRequiredSavedCredential(int count) const;
  // Each binding holds "rigId" (a worker id) and "rentedServer" (a server id). The write is not waited for.
  void rentedServerIdToCredential(const QList<QMap<QString, QString>>& bindings);
  QCoro::Task<void> deleteCredentialById(QString id);
  QCoro::Task<void> clearSavedCredentials();

  // Appends credentials (all as given) and waits for the write; used by worker creation.
  QCoro::Task<void> appendCredentials(QList<WorkerCredentials> credentials);

 protected:
  std::shared_ptr<HttpClient> client_;
  SettingsService& settings_;
  PreferencesStore& store_;

 private:
  QCoro::Task<void> write(QList<WorkerCredentials> credentials);
};
