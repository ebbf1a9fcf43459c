/*
 * Makes odd but mostly well-formed JSON replies out of server records, in two stages. mutateRecord
 * and myServers change values in a Boost.JSON tree; write and reply then turn the tree into text,
 * picking at random among spellings that mean the same. A number whose exact spelling matters
 * travels through the tree as a marked string, so a changed tree has to be written by this class:
 * json::serialize would put quotes around it. The random choices all draw from the one rng_, so
 * the output depends on the seed and on the order of calls, and one added draw changes the cases
 * after it.
 */
#include "support/servers_reply_mutator.h"

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace json = boost::json;

namespace {

// A number spelled exactly as given, kept in a text with this mark until it is written.
constexpr std::string_view kRawMark = "\x01raw:";

// No text from oddText starts with the mark, so writeValue can tell a raw spelling from a real
// text by its first characters.
json::value raw(std::string_view spelling) { return json::value(std::string(kRawMark) + std::string(spelling)); }

// Where in a record the fields of a row are read from.
const char* const kPlaces[] = {"", "specs", "price", "price.on_demand", "price.spot", "specs.net", "rating"};

// Follows a dotted path one key at a time: "price.spot" looks up "price", then "spot". An empty
// path gives the record itself. Returns null when a key is missing or a value on the way, or at
// the end, is not an object, so callers may call get_object() on a non-null result.
json::value* placeIn(json::value& record, std::string_view place) {
  json::value* at = &record;
  while (!place.empty()) {
    const auto dot = place.find('.');
    const std::string_view step = place.substr(0, dot);
    if (!at->is_object()) return nullptr;
    at = at->get_object().if_contains(step);
    if (!at) return nullptr;
    place = dot == std::string_view::npos ? std::string_view() : place.substr(dot + 1);
  }
  return at->is_object() ? at : nullptr;
}

// `unit` must fit 16 bits: the six characters of the escape and the closing NUL then fit the
// buffer. Larger code points are split into two units by the caller.
void appendUtf16Escape(std::string& out, unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
  out += buffer;
}

}  // namespace

// Draws in equal parts from four sources: fixed spellings at the edges of integer and double
// ranges, integers of any size, doubles of many magnitudes, and small integers from 0 to 4.
json::value ServersReplyMutator::oddNumber() {
  static const char* const spellings[] = {
      "18446744073709551616", "-9223372036854775809", "123456789012345678901234567890", "1e400", "-1e400", "1e-400",
      "-1e-400", "1.7976931348623158e308", "1.797693134862315807e308", "100000000000000000000000000000000000000000000000000000e-60",
      "4.9e-324", "2.4703282292062328e-324", "0.1000000000000000055511151231257827", "1E2", "1e+2", "-0", "-0.0", "0e10",
      "123456789012345678901234567890e-10", "0.30000000000000004", "9007199254740993", "9007199254740992.0",
      "18446744073709551615", "1.8446744073709552e19", "-9223372036854775808", "8101132.2955213850", "985871.10545300727"};
  switch (below(4)) {
    case 0: return raw(spellings[below(std::size(spellings))]);
    // The shift of 1 to 63 bits spreads the values over all magnitudes and clears the top bit, so
    // the cast never gives a negative number and the change of sign cannot overflow.
    case 1: return json::value(static_cast<std::int64_t>(rng_() >> (below(63) + 1)) * (chance(0.3) ? -1 : 1));
    case 2: {
      // Shifting by 11 leaves 53 bits, which a double holds exactly; the exponent of -80 to 39
      // then only scales it, so the result stays finite, below 2^92.
      const double d = std::ldexp(static_cast<double>(rng_() >> 11), static_cast<int>(below(120)) - 80);
      return json::value(chance(0.2) ? -d : d);
    }
    default: return json::value(static_cast<std::int64_t>(below(5)));
  }
}

std::string ServersReplyMutator::oddText() {
  // The literal with the no-break space is split before "4090" because a hex escape takes in every
  // hex digit that follows it.
  static const char* const texts[] = {"", " ", "\xc3\xbc", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80",
                                      "a\"b", "\\", "line\nbreak", "tab\t", "  RTX   4090  ", "8x NVIDIA GeForce RTX 4090",
                                      "GeForce RTX 3080", "AMD EPYC 7302 16-Core Processor",
                                      "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", "19", "true", "null", "[1]", "bitcoin",
                                      "ORMIX-Blockchain", "\xe2\x80\xa8", "RTX\xc2\xa0" "4090", "error", "12345678", "1234567"};
  // The two picks past the end of the table are texts built here: one letter repeated 1 to 6000
  // times, and a text with a NUL.
  const std::size_t pick = below(std::size(texts) + 2);
  if (pick == std::size(texts)) return std::string(below(6000) + 1, static_cast<char>('a' + below(26)));
  // The NUL is added as a counted character, since a string made from a plain literal would end at
  // it.
  if (pick == std::size(texts) + 1) return std::string(1, '\0') + "nul inside";
  return texts[pick];
}

// `depth` bounds the nesting: at 0 only the six picks for null, booleans, numbers and texts
// remain, and each list or object passes on one less, so the recursion ends. Numbers and texts
// have two picks each and so come up twice as often as the other kinds.
json::value ServersReplyMutator::anyValue(int depth) {
  switch (below(depth > 0 ? 8 : 6)) {
    case 0: return nullptr;
    case 1: return chance(0.5);
    case 2:
    case 3: return oddNumber();
    case 4:
    case 5: return json::value(oddText());
    case 6: {
      json::array list;
      for (std::size_t i = below(4); i > 0; --i) list.push_back(anyValue(depth - 1));
      return list;
    }
    default: {
      json::object object;
      static const char* const keys[] = {"id", "gpu", "a", "ORMIX-Blockchain", "cc", "x"};
      // A key drawn twice overwrites its earlier value, so the object may end up with fewer fields
      // than were drawn.
      for (std::size_t i = below(4); i > 0; --i) object[keys[below(std::size(keys))]] = anyValue(depth - 1);
      return object;
    }
  }
}

// Applies one to four random changes, one after the other, so later ones work on the result of
// earlier ones. A change whose target is missing or of the wrong kind does nothing, which means a
// record can come back unchanged.
json::value ServersReplyMutator::mutateRecord(json::value record) {
  static const char* const numericFields[] = {"id", "owner", "mrl", "reliability", "cuda_version"};
  static const char* const specsFields[] = {"mb", "cpu", "cpus", "ram", "disk", "disk_speed", "gpu", "gpuram",
                                            "pcie_rev", "pcie_width", "backend_version", "xfs", "stock_oc"};
  for (std::size_t n = below(4) + 1; n > 0; --n) {
    // These pointers are looked up anew in each round, because the round before may have replaced
    // the objects they pointed to or moved them by adding keys.
    json::value* place = placeIn(record, kPlaces[below(std::size(kPlaces))]);
    json::object* fields = place ? &place->get_object() : nullptr;
    json::value* specsValue = record.is_object() ? record.get_object().if_contains("specs") : nullptr;
    json::object* specs = specsValue && specsValue->is_object() ? &specsValue->get_object() : nullptr;
    json::object* top = record.is_object() ? &record.get_object() : nullptr;
    switch (below(14)) {
      case 0:  // a key missing
        if (fields && !fields->empty()) {
          auto it = fields->begin() + static_cast<std::ptrdiff_t>(below(fields->size()));
          json::object rest;
          // Copying the other entries into a new object keeps their order; erasing from a
          // Boost.JSON object would move the last entry into the gap.
          for (auto& entry : *fields)
            if (entry.key() != it->key()) rest[entry.key()] = entry.value();
          *fields = std::move(rest);
        }
        break;
      case 1:  // a field of another kind
        if (fields && !fields->empty()) (fields->begin() + static_cast<std::ptrdiff_t>(below(fields->size())))->value() = anyValue(2);
        break;
      case 2:  // a number sent as a text
        if (top) {
          // operator[] adds a missing key with a null value, which is not a number, so such a
          // record gains a null field. A number such as 42 becomes the text "42".
          json::value& v = (*top)[numericFields[below(std::size(numericFields))]];
          if (v.is_number()) v = json::value(json::serialize(v));
        }
        break;
      case 3:  // no GPUs and nothing to pay: the per-GPU prices are 0 / 0
        if (top) {
          (*top)["gpu_array"] = json::array();
          // Looked up only after gpu_array is set: adding a key to the record can move its entries
          // and leave an earlier pointer dangling. Only one of the two offers gets the zero price,
          // as an integer or as a double.
          if (json::value* offer = placeIn(record, chance(0.5) ? "price.on_demand" : "price.spot"))
            offer->get_object()["ORMIX-Blockchain"] = chance(0.5) ? json::value(0) : json::value(0.0);
        }
        break;
      case 4:  // odd texts where texts are expected
        if (specs) (*specs)[specsFields[below(std::size(specsFields))]] = json::value(oddText());
        break;
      case 5:  // odd numbers where numbers are expected
        if (top) (*top)[numericFields[below(std::size(numericFields))]] = oddNumber();
        if (json::value* offer = placeIn(record, chance(0.5) ? "price.on_demand" : "price.spot"))
          offer->get_object()["ORMIX-Blockchain"] = oddNumber();
        break;
      case 6:  // power limits: equal values of other kinds, other orders, other lengths
        if (specs) {
          json::array pl;
          // Up to three limits out of 200, 250 and 300, all multiples of ten, which the exponent
          // spelling below relies on.
          for (std::size_t i = below(4); i > 0; --i) pl.push_back(json::value(static_cast<std::int64_t>(200 + 50 * below(3))));
          json::array stock;
          // Mirrors each limit in stock_pl, possibly as another kind: 250 may become the double
          // 250.0, the text "250", the raw spelling 25e1, or stay an integer. This has to run
          // before `pl` is moved into the record.
          for (const auto& entry : pl) {
            const std::int64_t w = entry.get_int64();
            switch (below(5)) {
              case 0: stock.push_back(static_cast<double>(w)); break;
              case 1: stock.push_back(json::value(std::to_string(w))); break;
              case 2: stock.push_back(raw(std::to_string(w / 10) + "e1")); break;
              default: stock.push_back(w);
            }
          }
          // One extra entry now and then makes stock_pl longer than pl.
          if (chance(0.2)) stock.push_back(250);
          (*specs)["pl"] = std::move(pl);
          // One time in ten stock_pl is left as the record had it, next to a new pl.
          if (chance(0.9)) (*specs)["stock_pl"] = std::move(stock);
        }
        break;
      case 7: {  // allowed coins
        static const char* const lists[] = {R"([])", R"(["bitcoin"])", R"(["bitcoin","bitcoin"])", R"(["ORMIX-Blockchain",1])",
                                            R"([["bitcoin"]])", R"(["BITCOIN","ORMIX-Blockchain"])", R"(null)"};
        if (top) (*top)["allowed_coins"] = json::parse(lists[below(std::size(lists))]);
        break;
      }
      case 8:  // unknown fields, sometimes deeply nested
        if (fields) {
          // The value itself nests up to three levels; three times in ten it is wrapped in 26 to
          // 33 further arrays, so a reader has to skip a deep field it does not know.
          json::value deep = anyValue(3);
          if (chance(0.3))
            for (std::size_t d = 26 + below(8); d > 0; --d) deep = json::array{deep};
          (*fields)[chance(0.5) ? "notes" : "bids"] = std::move(deep);
        }
        break;
      case 9:  // GPU lists of odd entries
        if (top) {
          json::array gpus;
          for (std::size_t i = below(4); i > 0; --i) gpus.push_back(anyValue(1));
          (*top)["gpu_array"] = std::move(gpus);
        }
        break;
      case 10:  // a nested object of another kind
        // Once specs or price is no longer an object, placeIn and the `specs` lookup give null and
        // later rounds pass over the changes that need it.
        if (top && chance(0.3)) {
          static const char* const objects[] = {"specs", "price", "rating"};
          (*top)[objects[below(std::size(objects))]] = anyValue(1);
        }
        break;
      case 11:  // rented of any kind, or absent
        if (top) (*top)["rented"] = anyValue(1);
        break;
      case 12:  // the wrong shape for the whole feed (rare: it fails the reply)
        // Kept to 15% of one case in fourteen, about one round in a hundred, because one such
        // record spoils the whole reply and hides what the other records would have tested.
        if (top && chance(0.15)) {
          switch (below(4)) {
            case 0: (*top)["gpu_array"] = anyValue(0); break;
            case 1: (*top)["allowed_coins"] = json::value("bitcoin"); break;
            case 2:
              if (specs) (*specs)["pl"] = json::value(250);
              break;
            default:
              if (json::value* offer = placeIn(record, "price.spot")) offer->get_object()["ORMIX-Blockchain"] = json::value("1.5");
          }
        }
        break;
      default:  // a model name that finds an estimate only after normalising
        if (specs) (*specs)[chance(0.5) ? "gpu" : "cpu"] = json::value(oddText());
        break;
    }
  }
  return record;
}

// Takes about three in ten of the records that have an id, so the list usually names some servers
// and leaves others out, then adds up to two values of any kind.
json::value ServersReplyMutator::myServers(const std::vector<json::value>& records) {
  json::array mine;
  for (const auto& record : records) {
    if (!record.is_object() || !chance(0.3)) continue;
    const json::value* id = record.get_object().if_contains("id");
    if (!id) continue;
    // Half of the integer ids are changed. An id of 42 becomes 42.0, the text "42", the raw
    // spelling 42.0e0, or 43, which is a different id.
    if (id->is_int64() && chance(0.5)) {
      const std::int64_t i = id->get_int64();
      switch (below(4)) {
        case 0: mine.push_back(static_cast<double>(i)); break;  // the same number
        case 1: mine.push_back(json::value(std::to_string(i))); break;  // a text, another value
        case 2: mine.push_back(raw(std::to_string(i) + ".0e0")); break;
        default: mine.push_back(i + 1);
      }
    } else {
      // An id with a raw spelling is a marked string here; copying it keeps the mark, so it is
      // written as the same number as in the record.
      mine.push_back(*id);
    }
  }
  for (std::size_t i = below(3); i > 0; --i) mine.push_back(anyValue(1));
  return mine;
}

// Called only between tokens, where JSON allows white space; inside a text or a number it would
// change the value or break the reply.
void ServersReplyMutator::space(std::string& out) {
  static const char* const spaces[] = {" ", "\n", "\t", "\r\n  "};
  if (chance(0.05)) out += spaces[below(std::size(spaces))];
}

// Expects UTF-8. Quotes, backslashes and control characters are escaped every time, as JSON
// demands; for other characters an escape is a random choice that leaves the text the same.
void ServersReplyMutator::writeText(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char* const named[] = {"\\b", "\\t", "\\n", "\\f", "\\r"};
      const std::string_view letters = "\b\t\n\f\r";
      const auto at = letters.find(static_cast<char>(c));
      if (at != std::string_view::npos && chance(0.5)) out += named[at];
      else appendUtf16Escape(out, c);
    } else if (c < 0x80) {
      if (c == '/' && chance(0.5)) out += "\\/";
      else if (chance(0.03)) appendUtf16Escape(out, c);
      else out += static_cast<char>(c);
    } else {
      // A whole UTF-8 sequence, now and then as \u escapes (a surrogate pair above U+FFFF).
      const std::size_t length = std::min(c >= 0xf0 ? std::size_t{4} : c >= 0xe0 ? std::size_t{3} : std::size_t{2}, text.size() - i);
      if (chance(0.4)) {
        // The shift keeps just the payload bits of the lead byte, and each further byte adds six.
        // For the bytes c3 bc, 0xc3 & 0x1f is 3, and (3 << 6) | 0x3c gives U+00FC.
        unsigned code = c & (0xff >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        if (code >= 0x10000) {
          appendUtf16Escape(out, 0xd800 + ((code - 0x10000) >> 10));
          appendUtf16Escape(out, 0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
          appendUtf16Escape(out, code);
        }
      } else {
        out.append(text.substr(i, length));
      }
      // The loop's own ++i steps over the last byte of the sequence.
      i += length - 1;
    }
  }
  out += '"';
}

void ServersReplyMutator::writeNumber(std::string& out, const json::value& value) {
  char buffer[64];
  if (value.is_int64()) {
    const std::int64_t i = value.get_int64();
    out += std::to_string(i);
    return;
  }
  if (value.is_uint64()) {
    out += std::to_string(value.get_uint64());
    return;
  }
  const double d = value.get_double();
  // JSON has no word for infinity; an exponent beyond the range of a double stands in for it.
  if (std::isinf(d)) {
    out += d > 0 ? "1e999" : "-1e999";
    return;
  }
  switch (below(5)) {
    // 17 significant digits are enough to read back the same double. The next case writes 26
    // digits, and the default, used three times in five, the shortest text that reads back the
    // same.
    case 0: std::snprintf(buffer, sizeof buffer, "%.17g", d); break;
    case 1: std::snprintf(buffer, sizeof buffer, "%.25E", d); break;
    default: {
      // The three bytes held back are room for ".0" and the closing NUL. A double 5 comes out as
      // "5" and is then written as "5.0".
      const auto end = std::to_chars(buffer, buffer + sizeof buffer - 3, d).ptr;
      *end = '\0';
      // A whole double must still read as a double.
      if (std::string_view(buffer).find_first_of(".eE") == std::string_view::npos) std::strcat(buffer, ".0");
    }
  }
  out += buffer;
}

void ServersReplyMutator::writeValue(std::string& out, const json::value& value, int depth) {
  space(out);
  switch (value.kind()) {
    case json::kind::null: out += "null"; break;
    case json::kind::bool_: out += value.get_bool() ? "true" : "false"; break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: writeNumber(out, value); break;
    case json::kind::string: {
      // A marked string is written without its mark and without quotes, which turns it back into a
      // number in the reply.
      const std::string_view text(value.get_string());
      if (text.substr(0, kRawMark.size()) == kRawMark) out += text.substr(kRawMark.size());
      else writeText(out, text);
      break;
    }
    case json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_array()) {
        if (!first) out += ',';
        first = false;
        writeValue(out, item, depth + 1);
      }
      space(out);
      out += ']';
      break;
    }
    case json::kind::object: {
      out += '{';
      bool first = true;
      // Writes one field, with a comma before all but the first. Real, repeated and unknown fields
      // all go through it, so `first` stays right whichever of them opens the object.
      auto field = [&](std::string_view key, const json::value& v) {
        if (!first) out += ',';
        first = false;
        space(out);
        if (chance(0.05)) {
          // The key with some of its letters escaped: the same key.
          std::string escaped = "\"";
          // Works character by character with no other escaping, so it expects ASCII keys without
          // quotes, backslashes or control characters.
          for (const char c : key) {
            if (chance(0.4)) appendUtf16Escape(escaped, static_cast<unsigned char>(c));
            else escaped += c;
          }
          out += escaped + '"';
        } else {
          writeText(out, key);
        }
        space(out);
        out += ':';
        writeValue(out, v, depth + 1);
      };
      for (const auto& entry : value.get_object()) {
        // The made-up value has to go out before the real one, since the later of two equal keys
        // is the one that counts.
        if (chance(0.02)) field(entry.key(), anyValue(1));  // sent twice: the later one counts
        field(entry.key(), entry.value());
      }
      if (chance(0.02)) field("unknown", anyValue(2));
      space(out);
      out += '}';
      break;
    }
  }
}

// Draws random numbers while writing, so writing the same value twice may give two different
// texts.
std::string ServersReplyMutator::write(const json::value& value) {
  std::string out;
  writeValue(out, value, 0);
  return out;
}

// Builds the fields of the reply as separate texts first, so that they can be repeated, added to
// and reordered before they are joined.
std::string ServersReplyMutator::reply(const std::vector<json::value>& records, const json::value& myServers) {
  std::string servers = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) servers += ',';
    servers += write(records[i]);
  }
  servers += ']';
  std::string status = R"("ok")";
  if (chance(0.01)) {
    static const char* const others[] = {R"("error")", R"("OK")", "null", "1", R"("o\u006b")", R"(["ok"])"};
    status = others[below(std::size(others))];
  }
  std::vector<std::string> parts = {R"("status":)" + status, R"("all_servers":)" + servers, R"("my_servers":)" + write(myServers)};
  // Goes in right after the status and so ahead of the real all_servers, which stays the later one
  // and counts. The my_servers stub below is put at the front for the same reason.
  if (chance(0.01)) parts.insert(parts.begin() + 1, R"("all_servers":[{"id":-1,"gpu_array":[]}])");
  if (chance(0.01)) parts.insert(parts.begin(), R"("my_servers":[-1])");
  if (chance(0.03)) parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(below(parts.size() + 1)), R"("extra":)" + write(anyValue(3)));
  // Swaps the last two fields, as a rule the two server lists. The stubs added above lie further
  // forward, so they still come before the real lists.
  if (chance(0.3)) std::swap(parts[parts.size() - 1], parts[parts.size() - 2]);
  std::string out = "{";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  out += '}';
  // The new length is always less than the old one and may be 0, so at least the closing brace is
  // lost.
  if (chance(0.005)) out.resize(below(out.size()));  // cut short
  return out;
}
