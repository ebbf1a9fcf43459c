#pragma once
// The order templates as the preferences file and the keyring keep them, read and written
// without the store: one JSON text per template, {"name": …, "data": {…}}, its secret fields
// kept in the keyring as one JSON text per template identity and marked "" in the file.

#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <map>
#include <optional>
#include <vector>

namespace template_records {

// The form fields whose values are secrets.
const QStringList& secretFields();

// The keyring identity of each element: its name, and for the n-th element of the same name
// (n > 1) the name and n; no two elements share one. Elements that are not templates have none.
std::vector<std::optional<QString>> identities(const QStringList& elements);

// The templates in order, their secrets put back from `secrets` (identity to JSON text); an
// element that is not a JSON object with a text "name" is left out.
std::vector<boost::json::object> load(const QStringList& elements, const std::map<QString, QString>& secrets);

// A template's data as the file keeps it: the secret fields' texts moved to `secrets`, each
// left as the marker "" in `data`.
struct Split {
  boost::json::object data;
  boost::json::object secrets;
};
Split splitSecrets(boost::json::object data);

}  // namespace template_records
