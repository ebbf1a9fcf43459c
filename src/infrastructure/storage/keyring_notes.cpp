#include "infrastructure/storage/keyring_notes.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/preference_keys.h"
#include "infrastructure/storage/preferences_document.h"
#include "infrastructure/storage/preferences_error.h"
#include "infrastructure/storage/preferences_log.h"

#include <boost/json.hpp>

using preference_keys::kKeyringHoldsNothing;
using preference_keys::kRemovalMarkers;

QStringList KeyringNotes::removalMarkers() const {
  QStringList out;
  const auto* v = document_.values().if_contains(kRemovalMarkers);
  if (!v || !v->is_array()) return out;
  for (const auto& item : v->get_array())
    if (item.is_string()) out << json_text::toQString(item.get_string());
  return out;
}

void KeyringNotes::setRemovalMarkers(const QStringList& keys) {
  auto& values = document_.values();
  const boost::json::object previous = values;
  if (keys.isEmpty()) {
    document_.forget(kRemovalMarkers);
  } else {
    boost::json::array array;
    for (const QString& key : keys) array.emplace_back(json_text::toJsonString(key));
    values[kRemovalMarkers] = std::move(array);
  }
  if (values == previous) return;
  try {
    document_.persist({kRemovalMarkers});
  } catch (...) {
    document_.values() = previous;
    throw;
  }
}

void KeyringNotes::dropRemovalMarker(const QString& key) {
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

bool KeyringNotes::keyringNotedEmpty() const {
  const auto* note = document_.values().if_contains(kKeyringHoldsNothing);
  return note && note->is_bool() && note->get_bool();
}

void KeyringNotes::noteKeyringHoldsNothing(bool nothing) {
  if (keyringNotedEmpty() == nothing || document_.blocked()) return;
  const boost::json::object previous = document_.values();
  if (nothing) document_.values()[kKeyringHoldsNothing] = true;
  else document_.forget(kKeyringHoldsNothing);
  try {
    // Only onto the file this run looked from: another process that wrote it since may have put
    // a secret in the keyring after this run's look.
    if (!document_.persist({kKeyringHoldsNothing}, nothing)) {
      document_.values() = previous;
      qCDebug(lcPrefs) << "the file changed since the keyring was looked at: nothing is noted";
    }
  } catch (const PreferencesError& e) {
    // Without the note the keyring is asked at every start, which is only slower.
    document_.values() = previous;
    qCWarning(lcPrefs) << "could not note what the keyring holds:" << e.what();
  }
}

QString KeyringNotes::clearBeforeKeyringWrite() {
  if (!document_.values().contains(kKeyringHoldsNothing) && !document_.writtenElsewhereAsTrue(kKeyringHoldsNothing))
    return {};
  const boost::json::object previous = document_.values();
  document_.forget(kKeyringHoldsNothing);
  try {
    document_.persist({kKeyringHoldsNothing});
  } catch (const PreferencesError& e) {
    document_.values() = previous;
    return QStringLiteral("the preferences file could not be updated first (%1)").arg(QString::fromUtf8(e.what()));
  }
  return {};
}
