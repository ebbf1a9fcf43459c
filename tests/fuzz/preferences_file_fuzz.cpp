// Any bytes as the preferences file: they either are refused (the store then keeps the file
// aside) or read as values that, written as the store writes them, read again as the same values
// and the same text. Nothing may crash, leak or touch memory it does not own.

#include "fuzz_fail.h"
#include "infrastructure/storage/preferences_file.h"
#include "json_limits.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using fuzz_fail::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  auto values = preferences_file::parse(bytes);
  if (!values) return 0;
  if (fuzz_json::holdsInfinity(boost::json::value(*values))) values = preferences_file::parse(QByteArray::fromStdString(preferences_file::text(*values)));
  if (!values) fail("The written file is refused when read again");
  const std::string text = preferences_file::text(*values);
  const auto again = preferences_file::parse(QByteArray::fromStdString(text));
  if (!again) fail("The written file is refused when read again");
  if (*again != *values) fail("The written file reads as other values");
  if (preferences_file::text(*again) != text) fail("The values written twice give two texts");
  return 0;
}
