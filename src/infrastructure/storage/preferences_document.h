#pragma once
// The preferences file and this process's copy of it in memory.
//
// Reading keeps aside a file that cannot be used (or copies aside one holding values of the
// wrong type, which are left out), so nothing the user had is lost. Every write takes the lock
// beside the file, reads the file as it is now (another process may have written it), changes
// only the keys it writes and replaces the file atomically; memory then holds what the file
// holds. A file that could not be kept aside is never overwritten in this session.

#include <QByteArray>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class PreferencesDocument {
 public:
  // Tells the user something in plain words; the messages never hold a secret.
  using Warn = std::function<void(const QString&)>;

  PreferencesDocument(QString filePath, Warn warn);

  // Removes the temporary files that writes stopped midway left in `folder`.
  static void removeStaleTemporaryFiles(const QString& folder);

  // Reads the file into memory (nothing when there is none).
  void load();

  // Everything the file holds but whole-value secrets, in file order; lists whose new value is
  // on its way (see holdFileValue) hold that new value here.
  const boost::json::object& values() const { return values_; }
  boost::json::object& values() { return values_; }
  // Takes a key out of memory only, keeping the order of the others.
  void forget(const std::string& key);

  // True when the file could not be kept aside and must stay as it is.
  bool blocked() const { return blocked_; }

  // Writes `keys` (their values in memory, or their absence) onto the file as it is now, under
  // the lock, and leaves memory holding what the file then holds (but for held keys). Throws
  // PreferencesError. With `onlyIfUnchanged`, writes nothing and returns false when another
  // process changed the file since this one last read or wrote it.
  bool persist(const std::vector<std::string>& keys, bool onlyIfUnchanged = false);
  // Sets one key and persists; memory gets the old value back when the write fails (and throws).
  void set(const std::string& key, boost::json::value value);
  // Removes one key and persists; memory gets it back when the write fails (and throws).
  void erase(const std::string& key);

  // Whether another process has written the file since this one last read or wrote it, with
  // `key` set to true. Read without the lock: the file is only ever replaced whole.
  bool writtenElsewhereAsTrue(const std::string& key) const;

  // While a key's new value in memory must not reach the file yet, the file keeps the value it
  // has (holdFileValue), or the one given (setHeldFileValue; nothing: the key stays out of the
  // file), until releaseFileValue.
  void holdFileValue(const std::string& key);
  std::optional<boost::json::value> heldFileValue(const std::string& key) const;
  void setHeldFileValue(const std::string& key, std::optional<boost::json::value> value);
  void releaseFileValue(const std::string& key);

 private:
  // The file as it is on disk now.
  struct FoundFile {
    enum class State { Missing, Unreadable, Read } state = State::Missing;
    QByteArray bytes;
    QString problem;  // Unreadable: why
  };
  FoundFile readFile() const;
  // What the file is to hold for a key: memory's value, or the one held back.
  const boost::json::value* fileValue(const std::string& key) const;
  // Moves (or copies) the file aside under a name no earlier copy has; the new name, or nothing.
  std::optional<QString> keepAside(bool copy);
  // Leaves out of `values` the values of the wrong type under known keys. When `tell`, the file
  // is copied aside first and the user told; false when that copy failed (the file is then never
  // overwritten in this session).
  bool dropMistypedValues(boost::json::object& values, bool tell);

  QString filePath_;
  Warn warn_;
  boost::json::object values_;
  bool blocked_ = false;
  std::optional<QByteArray> fileBytes_;  // the file as this process last read or wrote it (nothing: none was there)
  std::map<std::string, std::optional<boost::json::value>> heldInFile_;
};
