// Any bytes as HiveOS's answer to creating workers: the reader either fails with a message or
// gives workers that the store can keep, that is that read back the same once written as the
// preferences file and the keyring keep them. Nothing may crash, leak or touch memory it does
// not own.

#include "foundation/json_text.h"
#include "infrastructure/repositories/worker_records.h"

#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = boost::json;
  json::error_code ec;
  const json::value reply = json::parse(json::string_view(reinterpret_cast<const char*>(data), size), ec);
  if (ec) return 0;
  QList<WorkerCredentials> created;
  try {
    created = worker_records::createdWorkers(reply);
  } catch (const std::exception&) {
    return 0;
  }
  const worker_records::StoredForm form = worker_records::storedForm(created);
  QList<WorkerCredentials> kept;
  try {
    kept = worker_records::decode(worker_records::readStored(json_text::writeQ(form.elements), form.secrets));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Created workers the store cannot read back: %s\n", e.what());
    std::abort();
  }
  bool same = kept.size() == created.size();
  for (qsizetype i = 0; same && i < kept.size(); ++i)
    same = kept[i].id == created[i].id && kept[i].name == created[i].name && kept[i].password == created[i].password &&
           kept[i].rentedServer == created[i].rentedServer;
  if (!same) {
    std::fprintf(stderr, "Created workers read back otherwise from the store\n");
    std::abort();
  }
  return 0;
}
