#include "infrastructure/storage/preferences_document.h"

#include "infrastructure/storage/atomic_file.h"
#include "infrastructure/storage/inter_process_lock.h"
#include "infrastructure/storage/preference_keys.h"
#include "infrastructure/storage/preferences_error.h"
#include "infrastructure/storage/preferences_file.h"
#include "infrastructure/storage/preferences_log.h"
#include "infrastructure/storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <boost/json.hpp>
#include <chrono>

namespace {

// Plain erase moves the last key into the gap; the file's key order matters.
void eraseKeepingOrder(boost::json::object& object, const std::string& key) {
  const auto it = object.find(key);
  if (it != object.end()) object.stable_erase(it);
}

// The lock beside the file that every write takes. A write holds it for milliseconds; one whose
// owner cannot be told (left empty by a process killed while making it) is taken over after
// kLockStaleAfter, and a write that cannot have it within kLockWait fails like a full disk.
const char* const kLockSuffix = ".lock";
constexpr std::chrono::milliseconds kLockStaleAfter{3000};
constexpr std::chrono::milliseconds kLockWait{5000};

}  // namespace

PreferencesDocument::PreferencesDocument(QString filePath, Warn warn)
    : filePath_(std::move(filePath)), warn_(std::move(warn)) {}

// A write stopped at the wrong moment (the program killed, the machine down) can leave the
// temporary file of QSaveFile behind under the file's name and six more characters. One that
// has not changed for a minute belongs to no write under way: every write takes far less.
void PreferencesDocument::removeStaleTemporaryFiles(const QString& folder) {
  static const QRegularExpression temporary(QStringLiteral("^preferences\\.json\\.[A-Za-z0-9]{6}$"));
  const QDir dir(folder);
  const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-60);
  for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("preferences.json.*")}, QDir::Files | QDir::Hidden)) {
    if (!temporary.match(file.fileName()).hasMatch() || file.lastModified().toUTC() >= staleBefore) continue;
    if (QFile::remove(file.absoluteFilePath())) qCInfo(lcPrefs) << "removed a stale temporary file" << file.fileName();
  }
}

PreferencesDocument::FoundFile PreferencesDocument::readFile() const {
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

void PreferencesDocument::load() {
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
    warn_(QStringLiteral("Your saved preferences could not be used because %1. The file was kept as \"%2\" "
                         "and the program starts with empty preferences.")
              .arg(problem, QFileInfo(*aside).fileName()));
  } else {
    blocked_ = true;
    warn_(QStringLiteral("Your saved preferences could not be used because %1, and the file could not be "
                         "kept aside. The program starts with empty preferences and will not change that file "
                         "in this session.")
              .arg(problem));
  }
}

bool PreferencesDocument::dropMistypedValues(boost::json::object& values, bool tell) {
  const QStringList mistyped = preference_keys::mistyped(values);
  if (mistyped.isEmpty()) return true;
  for (const QString& key : mistyped) eraseKeepingOrder(values, key.toStdString());
  if (!tell) return true;
  // The copy comes first: the values left out leave the file with the next write.
  const auto aside = keepAside(true);
  if (!aside) {
    blocked_ = true;
    warn_(QStringLiteral("Your saved preferences hold values of the wrong kind (%1), and the file could not be copied "
                         "aside. Those settings start from their defaults, and the program will not change that file "
                         "in this session.")
              .arg(mistyped.join(QStringLiteral(", "))));
    return false;
  }
  warn_(QStringLiteral("Your saved preferences hold values of the wrong kind (%1); those settings start from their "
                       "defaults. A copy of the file as it was is kept as \"%2\".")
            .arg(mistyped.join(QStringLiteral(", ")), QFileInfo(*aside).fileName()));
  return true;
}

std::optional<QString> PreferencesDocument::keepAside(bool copy) {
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

void PreferencesDocument::forget(const std::string& key) { eraseKeepingOrder(values_, key); }

const boost::json::value* PreferencesDocument::fileValue(const std::string& key) const {
  // A list whose new secrets are not yet in the keyring keeps its old value in the file.
  if (const auto held = heldInFile_.find(key); held != heldInFile_.end()) return held->second ? &*held->second : nullptr;
  return values_.if_contains(key);
}

bool PreferencesDocument::persist(const std::vector<std::string>& keys, bool onlyIfUnchanged) {
  if (blocked_) throw PreferencesError("the preferences file is kept unchanged because it could not be read");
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
      blocked_ = true;
      warn_(QStringLiteral("Your saved preferences were damaged by another program (%1), and the file could not be "
                           "kept aside. The program will not change that file in this session.")
                .arg(QString::fromStdString(unreadable)));
      throw failed(QStringLiteral("the file is damaged"));
    }
    warn_(QStringLiteral("Your saved preferences were damaged by another program (%1). The file was kept as \"%2\", "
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

void PreferencesDocument::set(const std::string& key, boost::json::value value) {
  std::optional<boost::json::value> old;
  if (const auto* v = values_.if_contains(key)) old = *v;
  values_[key] = std::move(value);
  try {
    persist({key});
  } catch (...) {
    if (old) values_[key] = *old;
    else eraseKeepingOrder(values_, key);
    throw;
  }
}

void PreferencesDocument::erase(const std::string& key) {
  if (!values_.contains(key)) return;
  const boost::json::object previous = values_;
  eraseKeepingOrder(values_, key);
  try {
    persist({key});
  } catch (...) {
    values_ = previous;
    throw;
  }
}

bool PreferencesDocument::writtenElsewhereAsTrue(const std::string& key) const {
  const FoundFile found = readFile();
  if (found.state != FoundFile::State::Read || fileBytes_ == found.bytes) return false;
  const auto parsed = preferences_file::parse(found.bytes);
  const auto* value = parsed ? parsed->if_contains(key) : nullptr;
  return value && value->is_bool() && value->get_bool();
}

void PreferencesDocument::holdFileValue(const std::string& key) {
  if (heldInFile_.count(key)) return;
  const auto* old = values_.if_contains(key);
  heldInFile_[key] = old ? std::optional<boost::json::value>(*old) : std::nullopt;
}

std::optional<boost::json::value> PreferencesDocument::heldFileValue(const std::string& key) const {
  const auto held = heldInFile_.find(key);
  return held == heldInFile_.end() ? std::nullopt : held->second;
}

void PreferencesDocument::setHeldFileValue(const std::string& key, std::optional<boost::json::value> value) {
  heldInFile_[key] = std::move(value);
}

void PreferencesDocument::releaseFileValue(const std::string& key) { heldInFile_.erase(key); }
