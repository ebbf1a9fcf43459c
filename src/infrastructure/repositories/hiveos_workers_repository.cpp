/*
 * Keeps the list of worker credentials in the preferences store, with passwords split off into the
 * store's secret map, and creates new workers on HiveOS. Changes to the list read it, decode it,
 * edit it and write the whole list back; workers just created are instead appended to the raw JSON
 * elements. Both ways of saving end in one call that hands the store the list and its passwords
 * together. Creation lists the farm first, so that a lost answer can be settled by comparing a
 * second listing with the first. Its later steps still use the store, so the repository must stay
 * alive until that task ends.
 */
#include "infrastructure/repositories/hiveos_workers_repository.h"

#include "domain/fields/worker_fields.h"
#include "foundation/json_text.h"
#include "infrastructure/market/hive_calls.h"
#include "infrastructure/market/market_gateway.h"
#include "infrastructure/repositories/worker_records.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"

#include <QLoggingCategory>
#include <QSet>
#include <QUrl>
#include <boost/json.hpp>
#include <map>
#include <set>

Q_LOGGING_CATEGORY(lcWorkers, "brimvale.workers")

namespace {

// Names both the list's text and its secret map, so the two are found together; under another
// name, lists already saved would read as absent.
const QString kKey = QStringLiteral("workers_credentials");

using worker_records::decode;
using worker_records::identities;
using worker_records::StoredList;

// Gives nothing only when no text is stored. That differs from a stored empty list: the methods
// that change bindings or delete a worker return without writing in the first case, but write in
// the second.
std::optional<StoredList> readStored(const PreferencesStore& store) {
  const auto text = store.getString(kKey);
  if (!text) return std::nullopt;
  return worker_records::readStored(*text, store.secretMap(kKey));
}

const QString kSavingError = QStringLiteral("Saving error: ");
// Used both for the request and for judging a lost answer, so the two cannot drift apart.
constexpr int kNewWorkers = 10;

}  // namespace

WorkersRepository::WorkersRepository(std::shared_ptr<MarketGateway> gateway, SettingsService& settings, PreferencesStore& store)
    : gateway_(std::move(gateway)), settings_(settings), store_(store) {}

QList<WorkerCredentials> WorkersRepository::getSavedCredentials() const {
  const auto elements = readStored(store_);
  return elements ? decode(*elements) : QList<WorkerCredentials>{};
}

// All or nothing: with two free workers and a count of 3 the result is none; with four it is the
// first three in stored order. No free worker gives none even for a count of 0.
std::optional<QList<WorkerCredentials>> WorkersRepository::getRequiredSavedCredential(int count) const {
  QList<WorkerCredentials> free;
  // A worker whose password is out of reach cannot be handed to an order.
  for (const auto& credential : getSavedCredentials())
    if (credential.isFree() && credential.passwordAvailable()) free << credential;
  if (free.isEmpty() || free.size() < count) return std::nullopt;
  // A negative length would make mid return the whole rest of the list, so a count of -1 is raised
  // to 0 and gives an empty list.
  return free.mid(0, std::max(count, 0));
}

// Replaces the stored list, so callers must pass every credential that is to stay, not just the
// changed ones.
QCoro::Task<void> WorkersRepository::write(QList<WorkerCredentials> credentials) {
  worker_records::StoredForm form = worker_records::storedForm(credentials);
  co_await persist(std::move(form.elements), std::move(form.secrets), std::move(form.outOfReach));
}

// The elements are stored as JSON text inside a string value, because readers fetch them with
// getString and parse that text.
QCoro::Task<void> WorkersRepository::persist(boost::json::array elements, std::map<QString, QString> passwords,
                                             std::set<QString> keep) {
  // Both reach the store's memory before anything waits, so a read right after this call
  // sees the new list with its passwords.
  co_await store_.setListWithSecrets(kKey, boost::json::value(json_text::toJsonString(json_text::writeQ(elements))),
                                     std::move(passwords), std::move(keep));
}

// Not a coroutine itself: the bindings are read through the reference before it returns, so the
// caller's list need not outlive the task. A failure to read reaches the caller directly, while a
// failure to save is only logged.
QCoro::Task<void> WorkersRepository::rentedServerIdToCredential(const QList<QMap<QString, QString>>& bindings) {
  const auto elements = readStored(store_);
  if (!elements) return []() -> QCoro::Task<void> { co_return; }();
  QList<WorkerCredentials> credentials = decode(*elements);
  for (const auto& binding : bindings) {
    const QString rigId = binding.value(worker_fields::kBoundRigId);
    // A binding without the rented-server field changes nothing, but one whose field is present
    // and empty overwrites the stored value with an empty text.
    if (rigId.isEmpty() || !binding.contains(worker_fields::kRentedServer)) continue;
    for (auto& credential : credentials) {
      if (credential.id != rigId) continue;
      credential.rentedServer = binding.value(worker_fields::kRentedServer);
      break;
    }
  }
  // Reads right after see the change, because the store answers from memory.
  return [](WorkersRepository* self, QList<WorkerCredentials> list) -> QCoro::Task<void> {
    try {
      co_await self->write(std::move(list));
    } catch (const std::exception& e) {
      qCWarning(lcWorkers) << "saving worker bindings failed:" << e.what();
    }
  }(this, std::move(credentials));
}

// Takes worker ids mapped to rented servers. Workers whose id is not in the map keep their
// binding, and ids that match no worker are ignored.
QCoro::Task<void> WorkersRepository::setBindings(QMap<QString, QString> servers) {
  QList<WorkerCredentials> credentials;
  bool stored = false;
  try {
    const auto elements = readStored(store_);
    stored = elements.has_value();
    if (elements) credentials = decode(*elements);
  } catch (const std::exception& e) {
    throw AppException(kSavingError + QString::fromUtf8(e.what()));
  }
  if (!stored) co_return;
  for (auto& credential : credentials)
    if (servers.contains(credential.id)) credential.rentedServer = servers.value(credential.id);
  try {
    co_await write(std::move(credentials));
  } catch (const std::exception& e) {
    throw AppException(kSavingError + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> WorkersRepository::deleteCredentialById(QString id) {
  QList<WorkerCredentials> rest;
  try {
    const auto elements = readStored(store_);
    if (!elements) co_return;
    // Drops each entry with this id, duplicates included; the list is written again even when none
    // matched.
    for (const auto& credential : decode(*elements))
      if (credential.id != id) rest << credential;
  } catch (const std::exception& e) {
    throw AppException(QStringLiteral("Error deleting credential: ") + QString::fromUtf8(e.what()));
  }
  try {
    co_await write(std::move(rest));
  } catch (const std::exception& e) {
    throw AppException(QStringLiteral("Error deleting credential: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> WorkersRepository::clearSavedCredentials() { co_await store_.remove(kKey); }

// Adds at the end without looking for duplicates, so an id already saved would appear twice.
QCoro::Task<void> WorkersRepository::appendCredentials(QList<WorkerCredentials> credentials) {
  QList<WorkerCredentials> all = getSavedCredentials();
  all << credentials;
  co_await write(std::move(all));
}

namespace {

// The ids of the farm's workers now, or nothing when HiveOS cannot say.
QCoro::Task<std::optional<QSet<QString>>> farmWorkerIds(std::shared_ptr<MarketGateway> gateway, QString farm) {
  try {
    auto call = hive_calls::listWorkers(farm);
    const QList<WorkerCredentials> workers = co_await gateway->run(std::move(call));
    QSet<QString> ids;
    for (const auto& worker : workers) ids.insert(worker.id);
    co_return ids;
  } catch (const std::exception& e) {
    qCDebug(lcWorkers) << "listing the farm's workers failed:" << e.what();
  }
  // None means the farm could not be listed; an empty set means it has no workers. The caller
  // relies on the difference, since only a real listing can prove a worker is new.
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<ActionOutcome> WorkersRepository::fetchAndSaveWorkers(ActionProgress progress) {
  const QString token = settings_.hiveKey.value_or(QString());
  const QString farm = settings_.farmId.value_or(QString());
  // Blank counts as not set; what is set is sent as the user saved it.
  const bool noToken = token.trimmed().isEmpty();
  const bool noFarm = farm.trimmed().isEmpty();
  if (noToken || noFarm) {
    const QString missing = noToken && noFarm ? QStringLiteral("the HiveOS API token and the farm id are")
                            : noToken         ? QStringLiteral("the HiveOS API token is")
                                              : QStringLiteral("the farm id is");
    throw HiveSettingsMissing(kSavingError + missing + QStringLiteral(" not set"));
  }
  std::shared_ptr<MarketGateway> gateway = gateway_;
  // What the farm holds before: a creation whose answer is lost is told by what is new after.
  const std::optional<QSet<QString>> before = co_await farmWorkerIds(gateway, farm);
  // A refusal fails with the call's own text, "Saving error: " and the cause.
  auto call = hive_calls::createWorkers(farm, kNewWorkers);
  // Empty when the answer was lost, which leads to the check below instead of an error.
  std::optional<QList<WorkerCredentials>> created = co_await gateway->runUnlessLost(std::move(call));
  if (created) {
    std::exception_ptr error;
    try {
      co_await appendAfterStored(std::move(*created));
      co_return ActionOutcome{};
    } catch (...) {
      error = std::current_exception();
    }
    throw AppException(kSavingError + errorText(error));
  }

  if (progress) {
    auto tellPerson = progress;
    tellPerson(QStringLiteral("HiveOS may have created the workers; checking…"));
  }
  ActionOutcome out;
  out.checked = true;
  QList<WorkerCredentials> found;
  bool listed = false;
  if (before) {
    try {
      auto listing = hive_calls::listWorkers(farm);
      const QList<WorkerCredentials> now = co_await gateway->run(std::move(listing));
      // Read after the waits, so workers saved in the meantime are not added a second time.
      QSet<QString> kept;
      for (const auto& credential : getSavedCredentials()) kept.insert(credential.id);
      for (const auto& worker : now)
        if (!before->contains(worker.id) && !kept.contains(worker.id)) found << worker;
      // Set last, so a failure in the listing or in reading the saved list leaves the outcome
      // unknown rather than refused.
      listed = true;
    } catch (const std::exception& e) {
      qCDebug(lcWorkers) << "listing the farm's workers failed:" << e.what();
    }
  }
  // Only an exact match counts. If the farm had 3 workers and now has 13, none of the new ones
  // saved, 10 are found and stored; 4 new ones, or no first listing, end as unknown.
  if (listed && found.size() == kNewWorkers) {
    co_await appendAfterStored(std::move(found));
    out.message = QStringLiteral("HiveOS created the workers; its answer was lost, so they were read from the farm.");
  } else if (listed && found.isEmpty()) {
    out.result = ActionOutcome::Result::Refused;
    out.message = QStringLiteral("HiveOS did not create the workers.");
  } else {
    out.result = ActionOutcome::Result::Unknown;
    out.message = QStringLiteral("Whether HiveOS created the workers is not known: its answer was lost. Look at the farm "
                                 "on HiveOS before creating more.");
  }
  co_return out;
}

QCoro::Task<void> WorkersRepository::appendAfterStored(QList<WorkerCredentials> credentials) {
  // Read, extended and started writing without a pause, so a change made while HiveOS was
  // answering is part of what is written.
  boost::json::array array;
  // With nothing stored the array stays empty and the new workers start the list. Text that is not
  // an array throws before anything is written, so it is not overwritten.
  if (const auto text = store_.getString(kKey)) {
    auto value = json_text::parse(text->toStdString());
    if (!value.is_array()) throw std::runtime_error("the stored credentials are not a JSON array");
    array = std::move(value.get_array());
  }
  QList<QString> ids;
  for (const auto& element : array) {
    const auto* id = element.is_object() ? element.get_object().if_contains("id") : nullptr;
    // An element without an id still gets an empty entry, so positions in ids and array stay
    // aligned.
    ids << (id && !id->is_null() ? json_text::displayText(*id) : QString());
  }
  // Counted before the new ids join, because it marks the border in keys: with 3 stored and 10
  // new, keys 0 to 2 are the stored ones and 3 to 12 the new.
  const qsizetype stored = ids.size();
  for (const auto& credential : credentials) ids << credential.id;
  const QList<QString> keys = identities(ids);

  std::map<QString, QString> secrets = store_.secretMap(kKey);
  // Whatever the keyring holds for the stored elements stays, read in this run or not.
  std::set<QString> keep(keys.begin(), keys.begin() + stored);
  for (qsizetype i = 0; i < stored; ++i) {
    // A password left as clear text by an older file moves to the keyring with this write.
    if (!array[i].is_object() || ids[i].isEmpty()) continue;
    auto* password = array[i].get_object().if_contains("password");
    if (!password || !password->is_string() || password->get_string().empty()) continue;
    secrets[keys[i]] = json_text::toQString(password->get_string());
    *password = "";
  }
  for (qsizetype i = 0; i < credentials.size(); ++i) {
    auto object = credentials[i].toJson();
    // The password goes to the secrets, and the element is stored with an empty one.
    secrets[keys[stored + i]] = credentials[i].password;
    object["password"] = "";
    array.push_back(std::move(object));
  }
  co_await persist(std::move(array), std::move(secrets), std::move(keep));
}
