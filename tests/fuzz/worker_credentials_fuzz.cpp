// Any bytes as the stored worker credentials: the preferences file's "workers_credentials" text,
// then, after a line "--", the keyring's item for them (a JSON object from identity to password).
// The list reads as credentials or fails with a message; credentials read back the same once
// written as the store writes them, passwords out of reach included. Nothing may crash, leak or
// touch memory it does not own.

#include "infrastructure/repositories/worker_records.h"
#include "foundation/json_text.h"

#include <QByteArray>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// The keyring item as the store reads it: its text entries, anything else left out.
std::map<QString, QString> secretsOf(const QByteArray& text) {
  std::map<QString, QString> out;
  boost::json::error_code ec;
  const boost::json::value parsed = boost::json::parse(boost::json::string_view(text.constData(), std::size_t(text.size())), ec);
  if (ec || !parsed.is_object()) return out;
  for (const auto& entry : parsed.get_object())
    if (entry.value().is_string()) out[json_text::toQString(entry.key())] = json_text::toQString(entry.value().get_string());
  return out;
}

bool same(const QList<WorkerCredentials>& a, const QList<WorkerCredentials>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].password != b[i].password || a[i].rentedServer != b[i].rentedServer)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype split = input.indexOf("\n--\n");
  const QString text = QString::fromUtf8(split < 0 ? input : input.left(split));
  const std::map<QString, QString> secrets = split < 0 ? std::map<QString, QString>{} : secretsOf(input.mid(split + 4));
  QList<WorkerCredentials> read;
  try {
    read = worker_records::decode(worker_records::readStored(text, secrets));
  } catch (const std::exception&) {
    return 0;
  }
  const worker_records::StoredForm form = worker_records::storedForm(read);
  QList<WorkerCredentials> again;
  try {
    again = worker_records::decode(worker_records::readStored(json_text::writeQ(form.elements), form.secrets));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Credentials the store wrote cannot be read back: %s\n", e.what());
    std::abort();
  }
  if (!same(read, again)) {
    std::fprintf(stderr, "Credentials read back otherwise than they were written\n");
    std::abort();
  }
  return 0;
}
