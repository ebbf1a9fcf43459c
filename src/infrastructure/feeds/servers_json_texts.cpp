// The lists and objects cut out of a servers reply, read as JSON values, and the values of
// a reply named so that equal JSON values share one name.

#include "infrastructure/feeds/servers_records.h"

#include "infrastructure/feeds/servers_scan.h"

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace od = simdjson::ondemand;
namespace json = boost::json;

namespace servers_records {

using namespace scan;

namespace {

// Recurses in document order, because an on-demand value can be consumed only once; peeking at the
// raw token picks the branch without consuming anything. Failures surface as exceptions, which
// JsonReader::parse turns into NotJson.
json::value toJson(od::value value, int depth) {
  const std::string_view token = value.raw_json_token();
  switch (token.empty() ? '\0' : token[0]) {
    case '"': {
      const Sent s = readWalked(value, depth);
      // Copied into the result: the text points into the parser's memory, which the next text read
      // overwrites.
      return json::string(s.text());
    }
    case '[': {
      // Checked before descending, so the nesting limit also bounds this function's recursion.
      checkDepth(depth);
      json::array list;
      for (auto item : value.get_array()) list.push_back(toJson(item.value(), depth + 1));
      return list;
    }
    case '{': {
      checkDepth(depth);
      json::object object;
      for (auto result : value.get_object()) {
        od::field field = fieldOf(std::move(result));
        bool decoded = false;
        const std::string_view key = fieldKey(field, decoded);
        object[key] = toJson(field.value(), depth + 1);  // a key sent twice keeps its place and takes the later value
      }
      return object;
    }
    default: {
      const Sent s = readWalked(value, depth);
      switch (s.kind) {
        case Sent::Bool: return s.flag;
        case Sent::Int: return s.whole;
        case Sent::UInt: return s.unsignedWhole;
        case Sent::Double: return s.number;
        // Only null gets here, as lists, objects and texts have branches of their own above.
        default: return nullptr;
      }
    }
  }
}

// Whole numbers as exact 128-bit integers: every int64, uint64 and whole double of that range.
bool wholeNumber(const json::value& v, __int128& out) {
  // Expects a number: any other kind makes get_double throw. The bound on doubles keeps the cast
  // within __int128 and also turns away infinity, which trunc leaves equal to itself.
  if (v.is_int64()) out = v.get_int64();
  else if (v.is_uint64()) out = v.get_uint64();
  else if (const double d = v.get_double(); std::trunc(d) == d && std::fabs(d) < 0x1p126) out = static_cast<__int128>(d);
  else return false;
  return true;
}

// Writes a name in which each value shows where it ends, so neighbours in a list cannot run
// together: ["a", 12, null] becomes [s1:an12;z].
void appendIdentity(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: out += 'z'; break;
    case json::kind::bool_: out += v.get_bool() ? 't' : 'f'; break;
    case json::kind::string:
      // The byte count in front lets a text hold brackets, digits or semicolons without passing
      // for structure. The text "1" is s1:1, the number 1 is n1;.
      out += 's' + std::to_string(v.get_string().size()) + ':';
      out.append(v.get_string().data(), v.get_string().size());
      break;
    case json::kind::array:
      out += '[';
      for (const auto& item : v.get_array()) appendIdentity(out, item);
      out += ']';
      break;
    case json::kind::object: {
      std::vector<const json::key_value_pair*> entries;
      for (const auto& entry : v.get_object()) entries.push_back(&entry);
      // Sorting takes the sent key order out of the name: {"b":1,"a":2} and {"a":2,"b":1} both
      // give {s1:an2;s1:bn1;}. Keys are unique within an object, so the order is never ambiguous.
      std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
      out += '{';
      for (const auto* entry : entries) {
        appendIdentity(out, json::value(entry->key()));
        appendIdentity(out, entry->value());
      }
      out += '}';
      break;
    }
    default: {
      __int128 whole = 0;
      if (wholeNumber(v, whole)) {
        // Digits of the magnitude, sign first; 0 and -0.0 both "n0;".
        char digits[48];
        char* p = digits + sizeof digits;
        const bool negative = whole < 0;
        // Negated as unsigned, where wrapping is defined. Digits are then written from the end of
        // the buffer backwards, so -42 gives n-42;. Magnitudes up to 2^126 need 38 digits, well
        // within the 48.
        unsigned __int128 rest = negative ? -static_cast<unsigned __int128>(whole) : static_cast<unsigned __int128>(whole);
        // The body runs before the test so that zero still gets its one digit.
        do *--p = static_cast<char>('0' + static_cast<int>(rest % 10));
        while ((rest /= 10) != 0);
        out += negative ? "n-" : "n";
        out.append(p, digits + sizeof digits);
        out += ';';
      } else {
        // A fraction or infinity: equal doubles have equal bits.
        std::uint64_t bits = 0;
        // Only doubles reach this branch, since wholeNumber accepts all 64-bit integers. 0.5
        // becomes d3fe0000000000000; the fixed 16 hex digits need no end mark.
        const double d = v.get_double();
        std::memcpy(&bits, &d, sizeof bits);
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
        out += 'd';
        out += hex;
      }
    }
  }
}

}  // namespace

void JsonReader::wrapInList(std::string_view text) {
  // Inside a list of its own, so that any value reads the same way and nothing may follow it.
  buffer_.clear();
  // The spare capacity is what the parser requires: it may read past the end of the text, and
  // iterate is told the capacity as the memory it may touch.
  buffer_.reserve(text.size() + 2 + simdjson::SIMDJSON_PADDING);
  buffer_ += '[';
  buffer_ += text;
  buffer_ += ']';
}

json::value JsonReader::parse(std::string_view text, int depth) {
  wrapInList(text);
  try {
    od::document document = parser_.iterate(buffer_.data(), buffer_.size(), buffer_.capacity());
    json::value out;
    std::size_t count = 0;
    for (auto item : document.get_array()) {
      // A second item means the text held a comma at its top level, as "1,2" does.
      if (count++ > 0) throw NotJson();
      // The added brackets are not counted: the value keeps the depth it had in the reply.
      out = toJson(item.value(), depth);
    }
    const char* rest = nullptr;
    // An empty text gives no item. A text that closes the added list early, such as "1] [2", gives
    // one item but leaves input behind, and then current_location still succeeds.
    if (count != 1 || document.current_location().get(rest) == simdjson::SUCCESS) throw NotJson();
    return out;
  } catch (const simdjson::simdjson_error&) {
    throw NotJson();
  }
}

void JsonReader::check(std::string_view text, int depth) {
  wrapInList(text);
  try {
    od::document document = parser_.iterate(buffer_.data(), buffer_.size(), buffer_.capacity());
    std::size_t count = 0;
    for (auto item : document.get_array()) {
      if (count++ > 0) throw NotJson();
      // Walks nested values and reads their keys, texts and numbers, so the same errors arise as
      // in parse.
      skipValue(item.value(), depth);
    }
    const char* rest = nullptr;
    if (count != 1 || document.current_location().get(rest) == simdjson::SUCCESS) throw NotJson();
  } catch (const simdjson::simdjson_error&) {
    throw NotJson();
  }
}

void CheckedTexts::check(std::string_view text, int depth) { reader_.check(text, depth); }

GridValue valueOf(const Sent& s, JsonReader& reader, int depth) {
  switch (s.kind) {
    case Sent::None: return {};
    case Sent::Bool: return GridValue(s.flag);
    case Sent::Int: return GridValue(s.whole);
    // Numbers of this kind lie above the int64 range, so the cell holds the nearest double: 2^63 +
    // 1 is stored as 2^63.
    case Sent::UInt: return GridValue(static_cast<double>(s.unsignedWhole));
    case Sent::Double: return GridValue(s.number);
    case Sent::Text: return GridValue(QString::fromUtf8(s.chars, static_cast<qsizetype>(s.size)));
    // A list or object cut out unchecked gets its full check here, so this call can throw NotJson.
    case Sent::Json: return GridValue::fromJson(reader.parse(s.text(), depth));
  }
  return {};
}

// Compares the names themselves, so equality here cannot drift from lookups by identityOf. Both
// names are built in full on every call.
bool sameJson(const json::value& a, const json::value& b) { return identityOf(a) == identityOf(b); }

std::string identityOf(const json::value& value) {
  std::string out;
  appendIdentity(out, value);
  return out;
}

namespace {

// The identity of a whole number, as appendIdentity writes it, without building a value: ids
// are mostly such numbers, and each of a long reply's ids is named once.
std::string wholeIdentity(std::int64_t whole) {
  // The longest int64 takes 20 characters with its sign; with the leading n and the closing
  // semicolon that is 22 of the 24. Must stay in step with appendIdentity, or one number would get
  // two names.
  char text[24] = {'n'};
  char* end = std::to_chars(text + 1, text + sizeof text - 1, whole).ptr;
  *end++ = ';';
  return std::string(text, end);
}

}  // namespace

std::string identityOf(const GridValue& value) {
  const auto& raw = value.raw();
  // The cases are positions in the variant behind GridValue: reordering its alternatives would
  // make std::get throw here.
  switch (raw.index()) {
    case 1: return identityOf(json::value(std::get<bool>(raw)));
    case 2: return wholeIdentity(std::get<std::int64_t>(raw));
    case 3: return identityOf(json::value(std::get<double>(raw)));
    case 4: {
      // Converted before counting, because names use UTF-8 bytes while QString counts UTF-16
      // units: "é" is one unit but two bytes, and a text named straight from the reply gives s2
      // for it.
      const QByteArray utf8 = std::get<QString>(raw).toUtf8();
      return identityOf(json::value(json::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
    }
    default: return identityOf(json::value(nullptr));
  }
}

std::string identityOf(const Sent& s, JsonReader& reader, int depth) {
  switch (s.kind) {
    case Sent::None: return identityOf(json::value(nullptr));
    case Sent::Bool: return identityOf(json::value(s.flag));
    case Sent::Int: return wholeIdentity(s.whole);
    // Named from the exact integer, not from the rounded double that valueOf puts in the cell.
    case Sent::UInt: return identityOf(json::value(s.unsignedWhole));
    case Sent::Double: return identityOf(json::value(s.number));
    case Sent::Text: return identityOf(json::value(json::string_view(s.chars, s.size)));
    // Parsed rather than compared as sent, so spacing and number forms drop out: [1, 2] and
    // [1.0,2] are both [n1;n2;].
    case Sent::Json: return identityOf(reader.parse(s.text(), depth));
  }
  return {};
}

}  // namespace servers_records
