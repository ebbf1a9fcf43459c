#include "infrastructure/storage/preferences_store.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/atomic_file.h"
#include "infrastructure/storage/inter_process_lock.h"
#include "infrastructure/storage/preferences_file.h"
#include "infrastructure/storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <boost/json.hpp>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcPrefs, "brimvale.preferences")

namespace {

const QStringList kSecretKeys = {QStringLiteral("auth_token"), QStringLiteral("userAuthKey"), QStringLiteral("hiveKey")};
const QStringList kSecretMapKeys = {QStringLiteral("workers_credentials"), QStringLiteral("templates")};

std::string utf8(const QString& s) { return s.toStdString(); }

// Plain erase moves the last key into the gap; the file's key order matters.
void eraseKeepingOrder(boost::json::object& object, const std::string& key) {
  const auto it = object.find(key);
  if (it != object.end()) object.stable_erase(it);
}

const char* const kRemovalMarkerKey = "pending_secret_removals";

// The lock beside the file that every write takes. A write holds it for milliseconds; one whose
// owner cannot be told (left empty by a process killed while making it) is taken over after
// kLockStaleAfter, and a write that cannot have it within kLockWait fails like a full disk.
const char* const kLockSuffix = ".lock";
constexpr std::chrono::milliseconds kLockStaleAfter{3000};
constexpr std::chrono::milliseconds kLockWait{5000};

bool isText(const boost::json::value& v) { return v.is_string(); }
bool isBool(const boost::json::value& v) { return v.is_bool(); }
bool isNumber(const boost::json::value& v) { return v.is_number(); }
bool isList(const boost::json::value& v) { return v.is_array(); }

// The keys the program reads and the type each must have; a value of another type cannot be used.
const std::pair<const char*, bool (*)(const boost::json::value&)> kKnownKeyTypes[] = {
    {"farmId", isText},           {"user_id", isText},          {"window_geometry", isText},
    {"workers_credentials", isText}, {"auth_token", isText},    {"userAuthKey", isText},
    {"hiveKey", isText},          {"isDarkTheme", isBool},      {"keyring_holds_nothing", isBool},
    {"ordersTableHeightFactor", isNumber}, {"watchlist", isList}, {"blacklist", isList},
    {"templates", isList},        {"pending_secret_removals", isList}, {"watchlist_alert_below", isText},
    {"servers_reload_minutes", isNumber}};
// Set when a full look at start found nothing of this program's in the keyring; taken out of
// the file before anything is written there. While it stands, start-up need not ask the keyring.
const char* const kHeldNothingKey = "keyring_holds_nothing";

// What the user calls each secret, for notices.
QString describe(const QString& key) {
  if (key == QLatin1String("auth_token")) return QStringLiteral("sign-in token");
  if (key == QLatin1String("userAuthKey")) return QStringLiteral("Ormix API key");
  if (key == QLatin1String("hiveKey")) return QStringLiteral("Hive API token");
  if (key == QLatin1String("workers_credentials")) return QStringLiteral("worker passwords");
  if (key == QLatin1String("templates")) return QStringLiteral("template passwords");
  return key;
}

std::map<QString, QString> secretMapFromText(const QString& key, const QString& text) {
  std::map<QString, QString> entries;
  try {
    const auto parsed = json_text::parse(utf8(text));
    if (parsed.is_object()) {
      for (const auto& entry : parsed.get_object())
        if (entry.value().is_string())
          entries[json_text::toQString(entry.key())] = json_text::toQString(entry.value().get_string());
    }
  } catch (const std::exception&) {
    qCWarning(lcPrefs) << "secret item" << key << "is not readable; ignoring it";
  }
  return entries;
}

QString secretMapText(const std::map<QString, QString>& secrets) {
  boost::json::object object;
  for (const auto& [identity, secret] : secrets) object[utf8(identity)] = json_text::toJsonString(secret);
  return json_text::writeQ(object);
}

// A write stopped at the wrong moment (the program killed, the machine down) can leave the
// temporary file of QSaveFile behind under the file's name and six more characters. One that
// has not changed for a minute belongs to no write under way: every write takes far less.
void removeStaleTemporaryFiles(const QString& folder) {
  static const QRegularExpression temporary(QStringLiteral("^preferences\\.json\\.[A-Za-z0-9]{6}$"));
  const QDir dir(folder);
  const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-60);
  for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("preferences.json.*")}, QDir::Files | QDir::Hidden)) {
    if (!temporary.match(file.fileName()).hasMatch() || file.lastModified().toUTC() >= staleBefore) continue;
    if (QFile::remove(file.absoluteFilePath())) qCInfo(lcPrefs) << "removed a stale temporary file" << file.fileName();
  }
}

}  // namespace

bool PreferencesStore::isSecretKey(const QString& key) { return kSecretKeys.contains(key); }
bool PreferencesStore::isSecretMapKey(const QString& key) { return kSecretMapKeys.contains(key); }

PreferencesStore::PreferencesStore(QString folder, std::shared_ptr<SecretVault> vault)
    : folder_(std::move(folder)), vault_(std::move(vault)) {
  filePath_ = QDir(folder_).filePath(QString::fromLatin1(kFileName));
}

QCoro::Task<std::unique_ptr<PreferencesStore>> PreferencesStore::open(QString folder,
                                                                     std::shared_ptr<SecretVault> vault) {
  std::unique_ptr<PreferencesStore> store(new PreferencesStore(folder, std::move(vault)));
  // When the folder cannot be made, reading finds nothing and every write says why it failed.
  if (const QString problem = private_files::ensureFolder(folder); !problem.isEmpty())
    qCWarning(lcPrefs).noquote() << "the preferences folder:" << problem;
  removeStaleTemporaryFiles(folder);
  store->loadFile();

  // Clear-text secrets left by older files are read as they are and moved into the vault.
  std::vector<QString> clearText;
  for (const QString& key : kSecretKeys) {
    const auto it = store->values_.find(utf8(key));
    if (it != store->values_.end() && it->value().is_string()) {
      store->secrets_[key] = json_text::toQString(it->value().get_string());
      clearText.push_back(key);
    }
  }
  co_await store->readSecretsAtStart(std::move(clearText));
  co_return store;
}

QCoro::Task<void> PreferencesStore::readSecretsAtStart(std::vector<QString> clearText) {
  // Removals the keyring refused in an earlier run come first, so that nothing they should
  // have removed is read back. While one is still refused, its key reads as absent.
  QStringList stillToRemove;
  const QStringList markers = removalMarkers();
  for (const QString& key : markers) {
    if (!vaultUnavailable_) {
      const QString error = co_await vault_->remove(key);
      if (error.isEmpty()) continue;
      vaultFailed(error, false);
    }
    stillToRemove << key;
  }
  if (stillToRemove != markers) {
    try {
      setRemovalMarkers(stillToRemove);
    } catch (const PreferencesError& e) {
      qCWarning(lcPrefs) << "could not record the removals done:" << e.what();
    }
  }

  // Nothing to ask: the keyring held nothing at the last look, and every write since would have
  // taken this note out of the file first. The first window does not wait for the keyring.
  const bool calm = stillToRemove.isEmpty() && clearText.empty();
  if (calm && keyringNotedEmpty()) co_return;

  // Every read is started at once and the answers are taken in order: one round trip to the
  // keyring instead of one per key (the first window waits for these). A keyring that does not
  // answer costs one time-out for all of them; what was not read is read when it answers again.
  std::vector<std::pair<QString, QCoro::Task<SecretVault::ReadResult>>> reads;
  for (const QStringList* keys : {&kSecretKeys, &kSecretMapKeys}) {
    for (const QString& key : *keys) {
      if (secrets_.count(key) || stillToRemove.contains(key)) continue;
      if (vaultUnavailable_) unread_.insert(key);
      else reads.emplace_back(key, vault_->read(key));
    }
  }
  bool found = false;
  for (auto& [key, reading] : reads) {
    const auto result = co_await std::move(reading);
    if (result.status == SecretVault::Status::Unavailable) {
      vaultFailed(result.error);
      unread_.insert(key);
    } else if (result.status == SecretVault::Status::Ok) {
      found = true;
      if (isSecretKey(key)) secrets_[key] = result.value;
      else secretMaps_[key] = inKeyring_[key] = secretMapFromText(key, result.value);
    }
  }
  if (calm && !vaultUnavailable_ && unread_.empty()) noteKeyringHoldsNothing(!found);

  if (!vaultUnavailable_ && !clearText.empty()) {
    bool moved = true;
    for (const QString& key : clearText) {
      const QString error = co_await writeToKeyring(vault_, key, secrets_[key]);
      if (!error.isEmpty()) {
        vaultFailed(error);
        moved = false;
        break;
      }
    }
    if (moved) {
      std::vector<std::string> keys;
      for (const QString& key : clearText) {
        eraseKeepingOrder(values_, utf8(key));
        keys.push_back(utf8(key));
      }
      // The file keeps its clear text until this write succeeds; a failure here loses nothing.
      try {
        persistFile(keys);
      } catch (const PreferencesError& e) {
        qCWarning(lcPrefs) << "could not rewrite preferences after moving secrets:" << e.what();
      }
    }
  }
}

PreferencesStore::FoundFile PreferencesStore::readFile() const {
  FoundFile found;
  const QFileInfo info(filePath_);
  if (!info.exists() && !info.isSymLink()) return found;
  found.state = FoundFile::State::Unreadable;
  QFile file(filePath_);
  if (info.isDir()) {
    found.problem = QStringLiteral("a folder stands where the file should be");
  } else if (!file.open(QIODevice::ReadOnly)) {
    found.problem = QStringLiteral("it could not be read (%1)").arg(file.errorString());
  } else {
    found.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) found.problem = QStringLiteral("it could not be read (%1)").arg(file.errorString());
    else found.state = FoundFile::State::Read;
  }
  return found;
}

void PreferencesStore::loadFile() {
  // A damaged file is moved aside only under the lock: another process may be writing a good
  // one in its place at this moment.
  InterProcessLock lock(filePath_ + QLatin1String(kLockSuffix), kLockStaleAfter);
  const bool locked = lock.take(kLockWait) == InterProcessLock::Outcome::Taken;
  const FoundFile found = readFile();
  if (found.state == FoundFile::State::Missing) return;
  QString problem = found.problem;
  if (found.state == FoundFile::State::Read) {
    std::string unreadable;
    auto parsed = preferences_file::parse(found.bytes, &unreadable);
    if (parsed) {
      values_ = std::move(*parsed);
      fileBytes_ = found.bytes;
      dropMistypedValues(values_, true);
      return;
    }
    problem = QString::fromStdString(unreadable);
  }

  const auto aside = locked ? keepAside(false) : std::nullopt;
  if (aside) {
    warn(QStringLiteral("Your saved preferences could not be used because %1. The file was kept as \"%2\" "
                        "and the program starts with empty preferences.")
             .arg(problem, QFileInfo(*aside).fileName()));
  } else {
    fileBlocked_ = true;
    warn(QStringLiteral("Your saved preferences could not be used because %1, and the file could not be "
                        "kept aside. The program starts with empty preferences and will not change that file "
                        "in this session.")
             .arg(problem));
  }
}

bool PreferencesStore::dropMistypedValues(boost::json::object& values, bool tell) {
  QStringList mistyped;
  for (const auto& [key, expected] : kKnownKeyTypes) {
    const auto* value = values.if_contains(key);
    if (value && !expected(*value)) mistyped << QString::fromLatin1(key);
  }
  if (mistyped.isEmpty()) return true;
  for (const QString& key : mistyped) eraseKeepingOrder(values, utf8(key));
  if (!tell) return true;
  // The copy comes first: the values left out leave the file with the next write.
  const auto aside = keepAside(true);
  if (!aside) {
    fileBlocked_ = true;
    warn(QStringLiteral("Your saved preferences hold values of the wrong kind (%1), and the file could not be copied "
                        "aside. Those settings start from their defaults, and the program will not change that file "
                        "in this session.")
             .arg(mistyped.join(QStringLiteral(", "))));
    return false;
  }
  warn(QStringLiteral("Your saved preferences hold values of the wrong kind (%1); those settings start from their "
                      "defaults. A copy of the file as it was is kept as \"%2\".")
           .arg(mistyped.join(QStringLiteral(", ")), QFileInfo(*aside).fileName()));
  return true;
}

std::optional<QString> PreferencesStore::keepAside(bool copy) {
  // Never over an earlier copy: two damaged starts within a second get two names.
  const QString base = filePath_ + QStringLiteral(".unreadable-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int n = 1; n <= 1000; ++n) {
    const QString aside = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
    const QFileInfo taken(aside);
    if (taken.exists() || taken.isSymLink()) continue;
    // Neither call replaces an existing file. A copy is the store's own file (the one moved
    // aside is kept as it was).
    if (copy ? QFile::copy(filePath_, aside) : QFile::rename(filePath_, aside)) {
      if (copy) private_files::restrictFile(aside);
      return aside;
    }
    if (!QFileInfo(aside).exists()) break;  // failed for another reason than the name
  }
  return std::nullopt;
}

QStringList PreferencesStore::takeWarnings() {
  QStringList out;
  out.swap(warnings_);
  return out;
}

void PreferencesStore::warn(const QString& message) {
  // Also in the log, where a support request finds it; the messages never hold a secret.
  qCWarning(lcPrefs).noquote() << message;
  warnings_ << message;
  Q_EMIT warning(message);
}

void PreferencesStore::vaultFailed(const QString& reason, bool warnUser) {
  vaultUnavailable_ = true;
  qCWarning(lcPrefs) << "secret storage unavailable:" << reason;
  if (vaultWarned_ || !warnUser) return;
  vaultWarned_ = true;
  warn(QStringLiteral("The system keyring is not available or is locked, so your sign-in token, API keys and "
                      "worker passwords are kept only until the program closes. Unlock or set up the keyring "
                      "to have them remembered."));
}

const boost::json::value* PreferencesStore::fileValue(const std::string& key) const {
  // A list whose new secrets are not yet in the keyring keeps its old value in the file.
  if (const auto held = heldInFile_.find(key); held != heldInFile_.end()) return held->second ? &*held->second : nullptr;
  return values_.if_contains(key);
}

bool PreferencesStore::persistFile(const std::vector<std::string>& keys, bool onlyIfUnchanged) {
  if (fileBlocked_) throw PreferencesError("the preferences file is kept unchanged because it could not be read");
  const auto failed = [](const QString& why) {
    return PreferencesError(QStringLiteral("could not save preferences: %1").arg(why).toStdString());
  };
  InterProcessLock lock(filePath_ + QLatin1String(kLockSuffix), kLockStaleAfter);
  if (lock.take(kLockWait) != InterProcessLock::Outcome::Taken) throw failed(lock.problem());

  // What the file holds now: another process may have written it since.
  const FoundFile found = readFile();
  using State = FoundFile::State;
  if (found.state == State::Unreadable) throw failed(QStringLiteral("the file as it is now cannot be read: ") + found.problem);
  const bool changed = found.state == State::Read ? fileBytes_ != found.bytes : fileBytes_.has_value();
  if (onlyIfUnchanged && changed) return false;

  // Everything but this write's keys is taken from the file as found; a file that has gone is
  // written anew from memory, so nothing this process knows is lost.
  boost::json::object base;
  if (found.state == State::Missing) {
    for (const auto& entry : values_)
      if (const auto* value = fileValue(std::string(entry.key()))) base[entry.key()] = *value;
  } else if (std::string unreadable; auto parsed = preferences_file::parse(found.bytes, &unreadable)) {
    base = std::move(*parsed);
    if (!dropMistypedValues(base, changed)) throw failed(QStringLiteral("the file holds values that could not be copied aside"));
  } else {
    // Damaged since this process read it: kept aside as at start, and memory, the last good
    // state known, takes its place.
    const auto aside = keepAside(false);
    if (!aside) {
      fileBlocked_ = true;
      warn(QStringLiteral("Your saved preferences were damaged by another program (%1), and the file could not be "
                          "kept aside. The program will not change that file in this session.")
               .arg(QString::fromStdString(unreadable)));
      throw failed(QStringLiteral("the file is damaged"));
    }
    warn(QStringLiteral("Your saved preferences were damaged by another program (%1). The file was kept as \"%2\", "
                        "and the preferences this program holds were saved in its place.")
             .arg(QString::fromStdString(unreadable), QFileInfo(*aside).fileName()));
    for (const auto& entry : values_)
      if (const auto* value = fileValue(std::string(entry.key()))) base[entry.key()] = *value;
  }

  for (const std::string& key : keys) {
    if (const auto* value = fileValue(key)) base[key] = *value;
    else eraseKeepingOrder(base, key);
  }
  const std::string text = preferences_file::text(base);
  if (found.state != State::Read || found.bytes != QByteArray::fromStdString(text)) {
    const QString error = atomic_file::write(filePath_, text, atomic_file::Access::OwnerOnly);
    if (!error.isEmpty()) throw failed(error);
  }
  fileBytes_ = QByteArray::fromStdString(text);

  // Memory holds what the file holds, but for the lists whose new value waits for the keyring.
  for (const auto& [key, held] : heldInFile_) {
    if (const auto* value = values_.if_contains(key)) base[key] = *value;
    else eraseKeepingOrder(base, key);
  }
  values_ = std::move(base);
  return true;
}

bool PreferencesStore::contains(const QString& key) const {
  if (isSecretKey(key)) return secrets_.count(key) > 0;
  return values_.contains(utf8(key));
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  if (isSecretKey(key)) {
    const auto it = secrets_.find(key);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }
  const auto* v = values_.if_contains(utf8(key));
  if (!v || !v->is_string()) return std::nullopt;
  return json_text::toQString(v->get_string());
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  const auto* v = values_.if_contains(utf8(key));
  if (!v || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  const auto* v = values_.if_contains(utf8(key));
  if (!v) return std::nullopt;
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
  const auto* v = values_.if_contains(utf8(key));
  if (!v || !v->is_array()) return std::nullopt;
  QStringList out;
  for (const auto& item : v->get_array())
    out << (item.is_string() ? json_text::toQString(item.get_string()) : json_text::displayText(item));
  return out;
}

QCoro::Task<void> PreferencesStore::setPlain(QString key, boost::json::value value) {
  const std::string k = utf8(key);
  std::optional<boost::json::value> old;
  if (const auto* v = values_.if_contains(k)) old = *v;
  values_[k] = std::move(value);
  try {
    persistFile({k});
  } catch (...) {
    if (old) values_[k] = *old;
    else eraseKeepingOrder(values_, k);
    throw;
  }
  co_return;
}

QCoro::Task<void> PreferencesStore::setString(QString key, QString value) {
  if (isSecretKey(key)) {
    co_await storeSecret(key, value);
    co_return;
  }
  co_await setPlain(key, boost::json::value(json_text::toJsonString(value)));
}

QCoro::Task<void> PreferencesStore::setBool(QString key, bool value) { co_await setPlain(key, boost::json::value(value)); }

QCoro::Task<void> PreferencesStore::setDouble(QString key, double value) {
  co_await setPlain(key, boost::json::value(value));
}

QCoro::Task<void> PreferencesStore::setStringList(QString key, QStringList value) {
  boost::json::array array;
  for (const auto& item : value) array.emplace_back(json_text::toJsonString(item));
  co_await setPlain(key, boost::json::value(std::move(array)));
}

QCoro::Task<void> PreferencesStore::storeSecret(QString key, std::optional<QString> value) {
  // Memory first, so a read right after this call sees the new value; this run's value
  // supersedes whatever the keyring could not be asked at start.
  if (value) secrets_[key] = *value;
  else secrets_.erase(key);
  unread_.erase(key);

  // Awaited into named locals, one branch each: a QString coming out of a co_await inside a
  // conditional expression loses a reference too many with GCC 12.
  // The keyring may answer after the store has been closed (a write left running at exit): the
  // call keeps the vault alive, and nothing of the store is touched once it has gone.
  const QPointer<PreferencesStore> alive(this);
  const std::shared_ptr<SecretVault> vault = vault_;
  if (value) {
    const QString error = co_await writeToKeyring(vault, key, *value);
    if (!alive) co_return;
    secretWritten(key, error);
  } else {
    const QString error = co_await vault->remove(key);
    if (!alive) co_return;
    secretRemoved(key, error);
  }

  // Clear text of an older file goes away with any write of its key: the value moved on.
  erasePlain(utf8(key));
  if (!vaultUnavailable_) co_await retryPendingSecrets();
}

void PreferencesStore::secretWritten(const QString& key, const QString& error) {
  if (!error.isEmpty()) {
    // A removal refused earlier still stands: the keyring holds the old value, not this one.
    pendingWrites_.insert(key);
    vaultFailed(error);
    return;
  }
  pendingWrites_.erase(key);
  vaultAnswered();
  dropRemovalMarker(key);
}

void PreferencesStore::secretRemoved(const QString& key, const QString& error) {
  pendingWrites_.erase(key);
  if (error.isEmpty()) {
    vaultAnswered();
    dropRemovalMarker(key);
    return;
  }
  // Not the "kept until the program closes" warning: a removal that waits is told as such.
  vaultFailed(error, false);
  QStringList markers = removalMarkers();
  if (!markers.contains(key)) markers << key;
  try {
    setRemovalMarkers(markers);
  } catch (const PreferencesError& e) {
    qCWarning(lcPrefs) << "could not record a refused removal:" << e.what();
    warn(QStringLiteral("Your %1 could not be deleted from the system keyring, and the program could not note it "
                        "for later either. It may be used again the next time the program starts.")
             .arg(describe(key)));
    return;
  }
  warnRemovalPostponed(key);
}

bool PreferencesStore::keyringNotedEmpty() const {
  const auto* note = values_.if_contains(kHeldNothingKey);
  return note && note->is_bool() && note->get_bool();
}

bool PreferencesStore::fileNotesKeyringEmpty() const {
  // Read without the lock: the file is only ever replaced whole.
  const FoundFile found = readFile();
  if (found.state != FoundFile::State::Read || fileBytes_ == found.bytes) return false;
  const auto parsed = preferences_file::parse(found.bytes);
  const auto* note = parsed ? parsed->if_contains(kHeldNothingKey) : nullptr;
  return note && note->is_bool() && note->get_bool();
}

void PreferencesStore::noteKeyringHoldsNothing(bool nothing) {
  if (keyringNotedEmpty() == nothing || fileBlocked_) return;
  const boost::json::object previous = values_;
  if (nothing) values_[kHeldNothingKey] = true;
  else eraseKeepingOrder(values_, kHeldNothingKey);
  try {
    // Only onto the file this run looked from: another process that wrote it since may have put
    // a secret in the keyring after this run's look.
    if (!persistFile({kHeldNothingKey}, nothing)) {
      values_ = previous;
      qCDebug(lcPrefs) << "the file changed since the keyring was looked at: nothing is noted";
    }
  } catch (const PreferencesError& e) {
    // Without the note the keyring is asked at every start, which is only slower.
    values_ = previous;
    qCWarning(lcPrefs) << "could not note what the keyring holds:" << e.what();
  }
}

QCoro::Task<QString> PreferencesStore::putSecretMap(std::shared_ptr<SecretVault> vault, QString key,
                                                   std::map<QString, QString> secrets) {
  // An empty map is no item at all.
  if (secrets.empty()) {
    const QString removed = co_await vault->remove(key);
    co_return removed;
  }
  const QString written = co_await writeToKeyring(vault, key, secretMapText(secrets));
  co_return written;
}

QCoro::Task<QString> PreferencesStore::writeToKeyring(std::shared_ptr<SecretVault> vault, QString key, QString text) {
  if (values_.contains(kHeldNothingKey) || fileNotesKeyringEmpty()) {
    const boost::json::object previous = values_;
    eraseKeepingOrder(values_, kHeldNothingKey);
    try {
      persistFile({kHeldNothingKey});
    } catch (const PreferencesError& e) {
      // Written anyway, the secret would not be looked for at the next start: it stays in memory.
      values_ = previous;
      co_return QStringLiteral("the preferences file could not be updated first (%1)").arg(QString::fromUtf8(e.what()));
    }
  }
  // Nothing of the store is touched after this wait: it may have been closed meanwhile.
  co_return co_await vault->write(std::move(key), std::move(text));
}

void PreferencesStore::dropRemovalMarker(const QString& key) {
  QStringList markers = removalMarkers();
  if (!markers.removeAll(key)) return;
  try {
    setRemovalMarkers(markers);
  } catch (const PreferencesError& e) {
    // The next start removes it once more, which is harmless unless a value was written since:
    // then that value is read as absent, never an old one as present.
    qCWarning(lcPrefs) << "could not record a finished removal:" << e.what();
  }
}

void PreferencesStore::warnRemovalPostponed(const QString& key) {
  // The removals of one action (a reset removes four) are told in one notice.
  if (!postponedRemovals_.contains(describe(key))) postponedRemovals_ << describe(key);
  if (postponedRemovals_.size() > 1) return;
  QTimer::singleShot(200, this, [this] {
    const QString what = postponedRemovals_.join(QStringLiteral(", "));
    const bool several = postponedRemovals_.size() > 1;
    postponedRemovals_.clear();
    warn(QStringLiteral("The system keyring did not let the program delete your %1 now. %2 will not be used again "
                        "and will be deleted when the keyring answers or the program next starts.")
             .arg(what, several ? QStringLiteral("They") : QStringLiteral("It")));
  });
}

QStringList PreferencesStore::removalMarkers() const {
  QStringList out;
  const auto* v = values_.if_contains(kRemovalMarkerKey);
  if (!v || !v->is_array()) return out;
  for (const auto& item : v->get_array())
    if (item.is_string()) out << json_text::toQString(item.get_string());
  return out;
}

void PreferencesStore::setRemovalMarkers(const QStringList& keys) {
  const boost::json::object previous = values_;
  if (keys.isEmpty()) {
    eraseKeepingOrder(values_, kRemovalMarkerKey);
  } else {
    boost::json::array array;
    for (const QString& key : keys) array.emplace_back(json_text::toJsonString(key));
    values_[kRemovalMarkerKey] = std::move(array);
  }
  if (values_ == previous) return;
  try {
    persistFile({kRemovalMarkerKey});
  } catch (...) {
    values_ = previous;
    throw;
  }
}

bool PreferencesStore::removalPending(const QString& key) const { return removalMarkers().contains(key); }

void PreferencesStore::vaultAnswered() { vaultUnavailable_ = false; }

QCoro::Task<void> PreferencesStore::retryPendingSecrets() {
  if (retrying_) co_return;
  if (pendingWrites_.empty() && unread_.empty() && removalMarkers().isEmpty()) co_return;
  retrying_ = true;
  const QPointer<PreferencesStore> alive(this);  // see storeSecret
  const std::shared_ptr<SecretVault> vault = vault_;
  // Every step stops at the first refusal: the keyring is not answering yet.
  bool answering = true;
  for (const QString& key : removalMarkers()) {
    if (pendingWrites_.count(key)) continue;  // a value of this run replaces it when written
    const QString error = co_await vault->remove(key);
    if (!alive) co_return;
    if (!error.isEmpty()) {
      answering = false;
      break;
    }
    dropRemovalMarker(key);
  }
  for (const QString& key : std::set<QString>(unread_)) {
    if (!answering) break;
    const auto result = co_await vault->read(key);
    if (!alive) co_return;
    if (result.status == SecretVault::Status::Unavailable) {
      answering = false;
      break;
    }
    if (!unread_.count(key)) continue;  // written meanwhile: this run's value wins
    unread_.erase(key);
    if (isSecretKey(key)) {
      if (result.status == SecretVault::Status::Ok) secrets_[key] = result.value;
      continue;
    }
    // A list written in this run while the keyring was away keeps the keyring's secrets of
    // the identities it still lists.
    auto& known = secretMaps_[key];
    const auto keep = keepOnRead_.find(key);
    if (result.status == SecretVault::Status::Ok) {
      inKeyring_[key] = secretMapFromText(key, result.value);
      for (const auto& [identity, secret] : inKeyring_[key]) {
        const bool listed = keep == keepOnRead_.end() || keep->second.count(identity);
        if (listed && !known.count(identity)) known[identity] = secret;
      }
    }
    keepOnRead_.erase(key);
  }
  for (const QString& key : std::set<QString>(pendingWrites_)) {
    if (!answering) break;
    if (unread_.count(key)) continue;
    QString error;
    if (isSecretKey(key)) {
      const auto it = secrets_.find(key);
      if (it == secrets_.end()) {
        pendingWrites_.erase(key);
        continue;
      }
      error = co_await writeToKeyring(vault, key, it->second);
    } else if (secretMaps_[key].empty()) {
      error = co_await vault->remove(key);
    } else {
      error = co_await writeToKeyring(vault, key, secretMapText(secretMaps_[key]));
    }
    if (!alive) co_return;
    if (!error.isEmpty()) {
      answering = false;
      break;
    }
    if (isSecretMapKey(key)) inKeyring_[key] = secretMaps_[key];
    pendingWrites_.erase(key);
    dropRemovalMarker(key);
  }
  if (answering) vaultAnswered();
  retrying_ = false;
}

void PreferencesStore::erasePlain(const std::string& key) {
  if (!values_.contains(key)) return;
  const boost::json::object previous = values_;
  eraseKeepingOrder(values_, key);
  try {
    persistFile({key});
  } catch (...) {
    values_ = previous;
    throw;
  }
}

QCoro::Task<void> PreferencesStore::remove(QString key) {
  if (isSecretKey(key)) {
    co_await storeSecret(key, std::nullopt);
    co_return;
  }
  // A list's secrets go with it, but only once the file no longer lists what they belong to: a
  // write that fails, or a stop in between, must not leave a list whose passwords are gone.
  erasePlain(utf8(key));
  if (isSecretMapKey(key)) co_await setSecretMap(key, {});
}

std::map<QString, QString> PreferencesStore::secretMap(const QString& key) const {
  const auto it = secretMaps_.find(key);
  return it == secretMaps_.end() ? std::map<QString, QString>{} : it->second;
}

QCoro::Task<void> PreferencesStore::setSecretMap(QString key, std::map<QString, QString> secrets, std::set<QString> keep) {
  auto& known = secretMaps_[key];
  if (unread_.count(key) && !secrets.empty()) {
    // The keyring's copy was never read: what it holds for the kept identities is merged in
    // once it answers; until then memory holds what this run knows.
    for (const QString& identity : keep)
      if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
    known = std::move(secrets);
    keepOnRead_[key] = std::move(keep);
    pendingWrites_.insert(key);
    co_await retryPendingSecrets();
    co_return;
  }
  unread_.erase(key);
  keepOnRead_.erase(key);
  for (const QString& identity : keep)
    if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
  known = std::move(secrets);
  co_await writeSecretMap(key);
}

QCoro::Task<void> PreferencesStore::writeSecretMap(QString key) {
  const std::map<QString, QString> secrets = secretMaps_[key];
  const QPointer<PreferencesStore> alive(this);  // see storeSecret
  const std::shared_ptr<SecretVault> vault = vault_;
  if (secrets.empty()) {
    const QString error = co_await vault->remove(key);
    if (!alive) co_return;
    if (error.isEmpty()) inKeyring_.erase(key);
    secretRemoved(key, error);
  } else {
    const QString error = co_await writeToKeyring(vault, key, secretMapText(secrets));
    if (!alive) co_return;
    if (error.isEmpty()) inKeyring_[key] = secrets;
    secretWritten(key, error);
  }
  if (!vaultUnavailable_) co_await retryPendingSecrets();
}

QCoro::Task<void> PreferencesStore::setListWithSecrets(QString key, boost::json::value value,
                                                       std::map<QString, QString> secrets, std::set<QString> keep) {
  if (unread_.count(key) || vaultUnavailable_) {
    // The keyring is not answering: the list is stored now and its secrets are kept for this run.
    auto keyring = setSecretMap(key, std::move(secrets), std::move(keep));
    co_await setPlain(key, std::move(value));
    co_await std::move(keyring);
    co_return;
  }
  const std::string k = utf8(key);
  const QPointer<PreferencesStore> alive(this);  // see storeSecret
  const std::shared_ptr<SecretVault> vault = vault_;

  // Memory first: a read right after this call sees the new list with its secrets. The file
  // keeps the list it has until the keyring holds the secrets of the new one.
  auto& known = secretMaps_[key];
  for (const QString& identity : keep)
    if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
  const std::map<QString, QString> previousSecrets = known;
  known = secrets;
  if (!heldInFile_.count(k)) {
    const auto* old = values_.if_contains(k);
    heldInFile_[k] = old ? std::optional<boost::json::value>(*old) : std::nullopt;
  }
  values_[k] = value;
  ++listWrites_[key];

  // One write of a list at a time, so the keyring sees them in the order they were made.
  while (listBusy_.count(key)) {
    co_await qCoro(this, &PreferencesStore::listWriteDone);
    if (!alive) co_return;
  }
  listBusy_.insert(key);
  const auto finish = [this, key] {
    if (--listWrites_[key] == 0) listWrites_.erase(key);
    listBusy_.erase(key);
    Q_EMIT listWriteDone(key);
  };

  // 1. The keyring gets the new secrets and keeps the old ones, which the file still points at.
  std::map<QString, QString> both = inKeyring_[key];
  for (const auto& [identity, secret] : previousSecrets) both.try_emplace(identity, secret);
  for (const auto& [identity, secret] : secrets) both[identity] = secret;
  const std::map<QString, QString> keyringBefore = inKeyring_[key];
  QString error;
  if (both != inKeyring_[key]) {
    const QString written = co_await writeToKeyring(vault, key, secretMapText(both));
    if (!alive) co_return;
    error = written;
    if (error.isEmpty()) inKeyring_[key] = both;
  }
  secretWritten(key, error);  // refused: the secrets stay in memory for this run, the list is stored

  // 2. The file points at the new secrets.
  const std::optional<boost::json::value> fileBefore = heldInFile_[k];
  const bool last = listWrites_[key] == 1;
  if (last) heldInFile_.erase(k);
  else heldInFile_[k] = value;  // later writes of this list are still on their way
  std::exception_ptr failed;
  try {
    persistFile({k});
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    if (last) {
      heldInFile_.erase(k);
      if (fileBefore) values_[k] = *fileBefore;
      else eraseKeepingOrder(values_, k);
      secretMaps_[key] = previousSecrets;
    } else {
      heldInFile_[k] = fileBefore;
    }
    // The file still holds the old list: so does the keyring again, where a secret of the same
    // identity was replaced.
    if (error.isEmpty() && inKeyring_[key] != keyringBefore) {
      const QString undone = co_await putSecretMap(vault, key, keyringBefore);
      if (!alive) std::rethrow_exception(failed);
      if (undone.isEmpty()) inKeyring_[key] = keyringBefore;
      else qCWarning(lcPrefs) << "the keyring keeps the secrets of a list that could not be saved:" << undone;
    }
    finish();
    std::rethrow_exception(failed);
  }

  // 3. Only now do the secrets nothing points at any more leave the keyring.
  if (error.isEmpty() && inKeyring_[key] != secrets) {
    const QString cleanup = co_await putSecretMap(vault, key, secrets);
    if (!alive) co_return;
    if (cleanup.isEmpty()) inKeyring_[key] = secrets;
    else qCWarning(lcPrefs) << "secrets no longer used stay in the keyring until the next write of" << key << ":" << cleanup;
  }
  finish();
  if (!vaultUnavailable_) co_await retryPendingSecrets();
}
