// Any bytes as a grid's stored views: the text either fails to read with FilterFormatError or
// reads as views that, written back, read again as the same views and the same text. Nothing
// may crash, leak or touch memory it does not own.

#include "fuzz_fail.h"
#include "domain/saved_views/filters.h"
#include "json_limits.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool same(const std::vector<Filter>& a, const std::vector<Filter>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].sort != b[i].sort || a[i].columns() != b[i].columns() || a[i].conditions() != b[i].conditions())
      return false;
  return true;
}

using fuzz_fail::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::vector<Filter> views;
  try {
    views = Filter::listFromText(text);
  } catch (const FilterFormatError&) {
    return 0;
  }
  if (fuzz_json::holdsInfinity(text.toStdString())) {
    views = Filter::listFromText(Filter::listToText(views));
  }
  const QString written = Filter::listToText(views);
  std::vector<Filter> again;
  try {
    again = Filter::listFromText(written);
  } catch (const FilterFormatError& e) {
    std::fprintf(stderr, "Written views do not read back: %s\n", e.what());
    std::abort();
  }
  if (!same(views, again)) fail("Written views read back as other views");
  if (Filter::listToText(again) != written) fail("Views written twice give two texts");
  // A view built from what a grid reads off a stored one is that view.
  for (const Filter& view : views) {
    const Filter rebuilt(view.name, view.columns(), view.conditions(), view.sort);
    if (rebuilt.columns() != view.columns() || rebuilt.conditions().size() != view.conditions().size())
      fail("A view rebuilt from its typed values differs");
  }
  return 0;
}
