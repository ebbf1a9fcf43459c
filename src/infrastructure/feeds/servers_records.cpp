#include "infrastructure/feeds/servers_records.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace od = simdjson::ondemand;

namespace servers_records {

namespace {

// Keys and texts are read where they lie in the reply: the parser leaves at least 64 spare
// bytes after the reply, so reading a word past a key or text stays inside its buffers.
[[gnu::always_inline]] inline std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Bit 7 of each byte of `w` that equals `c`. Only the lowest set bit is exact, which is all
// the scans below use.
[[gnu::always_inline]] inline std::uint64_t bytesEqual(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (0x0101010101010101ULL * static_cast<std::uint8_t>(c));
  return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// The length of the text starting at `p` up to its closing quote, or npos when a backslash
// comes first (an escaped text, decoded by the parser instead).
[[gnu::always_inline]] inline std::size_t plainTextLength(const char* p) {
  for (std::size_t at = 0;; at += 8) {
    const std::uint64_t w = word(p + at);
    const std::uint64_t quote = bytesEqual(w, '"');
    const std::uint64_t backslash = bytesEqual(w, '\\');
    if (quote | backslash) {
      const std::uint64_t first = (quote | backslash) & (~(quote | backslash) + 1);
      return (first & backslash) ? std::string_view::npos : at + static_cast<std::size_t>(__builtin_ctzll(first)) / 8;
    }
  }
}

// The keys a reader looks for, in the order records send them. Records repeat one order, so
// the key after the last one found is tried first; each test is two masked word compares.
template <std::size_t N>
class KeyIndex {
 public:
  static constexpr int kNone = -1;

  explicit KeyIndex(const std::array<std::string_view, N>& keys) {
    for (std::size_t i = 0; i < N; ++i) {
      char padded[16] = {};
      std::memcpy(padded, keys[i].data(), keys[i].size());  // keys are at most 16 bytes
      words_[i][0] = word(padded);
      words_[i][1] = word(padded + 8);
      sizes_[i] = keys[i].size();
    }
  }

  // Whether the key whose text starts at `raw` (just past its opening quote, in the reply) is
  // the expected one, the one after the last found; `next` carries that from key to key. The
  // key's own length need not be known: matching bytes followed by the closing quote leave no
  // room for escapes.
  int expected(const char* raw, std::size_t& next) const {
    if (next < N && sameStart(next, raw) && raw[sizes_[next]] == '"') return static_cast<int>(next++);
    return kNone;
  }

  // The index of `key` in the list, or kNone. A key written with escapes has been decoded,
  // possibly into a buffer without spare bytes, and is compared as a whole.
  int find(std::string_view key, bool decoded, std::size_t& next) const {
    if (key.size() > 16) return kNone;
    for (std::size_t i = 0; i < N; ++i)
      if (sizes_[i] == key.size() && (decoded ? sameDecoded(i, key) : sameStart(i, key.data()))) {
        next = i + 1;
        return static_cast<int>(i);
      }
    return kNone;
  }

 private:
  // The first bytes at `p`, as many as key `i` has, are that key's.
  bool sameStart(std::size_t i, const char* p) const {
    const std::size_t n = sizes_[i];
    const std::uint64_t low = n >= 8 ? ~0ULL : (1ULL << (8 * n)) - 1;
    if ((word(p) ^ words_[i][0]) & low) return false;
    if (n <= 8) return true;
    const std::uint64_t high = n >= 16 ? ~0ULL : (1ULL << (8 * (n - 8))) - 1;
    return ((word(p + 8) ^ words_[i][1]) & high) == 0;
  }
  bool sameDecoded(std::size_t i, std::string_view key) const {
    char padded[16] = {};
    std::memcpy(padded, key.data(), key.size());
    return word(padded) == words_[i][0] && word(padded + 8) == words_[i][1];
  }

  std::array<std::array<std::uint64_t, 2>, N> words_{};
  std::array<std::size_t, N> sizes_{};
};

bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether `t` is exactly one JSON number.
bool isJsonNumber(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// A number too large or too small for a double: infinity or zero, by where its first
// significant digit stands.
double beyondRange(std::string_view t) {
  const bool negative = t[0] == '-';
  const std::size_t mantissaEnd = std::min(t.find_first_of("eE"), t.size());
  const std::string_view mantissa = t.substr(negative, mantissaEnd - negative);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return negative ? -0.0 : 0.0;
  long long magnitude = first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
  if (mantissaEnd < t.size()) {
    std::size_t i = mantissaEnd + 1;
    const bool down = t[i] == '-';
    if (t[i] == '+' || t[i] == '-') ++i;
    long long exponent = 0;
    for (; i < t.size() && exponent < 1'000'000'000; ++i) exponent = exponent * 10 + (t[i] - '0');
    magnitude += down ? -exponent : exponent;
  }
  const double away = magnitude > 0 ? HUGE_VAL : 0.0;
  return negative ? -away : away;
}

// A number read from its text: whole numbers as 64-bit integers when they fit, everything else
// as the nearest double (infinity past the largest). NotJson when it is not a JSON number.
Sent exactNumber(std::string_view token) {
  while (!token.empty() && isJsonSpace(token.back())) token.remove_suffix(1);
  if (!isJsonNumber(token)) throw NotJson();
  const char* first = token.data();
  const char* last = first + token.size();
  Sent s;
  if (token.find_first_of(".eE") == std::string_view::npos) {
    if (std::from_chars(first, last, s.whole).ec == std::errc()) {
      s.kind = Sent::Int;
      return s;
    }
    if (token[0] != '-' && std::from_chars(first, last, s.unsignedWhole).ec == std::errc()) {
      s.kind = Sent::UInt;
      return s;
    }
  }
  s.kind = Sent::Double;
  const auto read = std::from_chars(first, last, s.number);
  if (read.ec == std::errc::result_out_of_range) s.number = beyondRange(token);
  else if (read.ec != std::errc() || read.ptr != last) throw NotJson();
  return s;
}

// simdjson reads numbers of up to 19 digits exactly; longer ones it may misread or refuse
// (whole numbers past 64 bits, magnitudes past a double), so those are read from their text.
constexpr std::size_t kExactTokenLength = 19;

// The reading helpers run for every value of the reply (two million for 50,000 servers): they
// are inlined, as a call per value took half the reading time.
std::string_view capturedText(od::value value, bool list, int depth, CheckedTexts* texts);

// `texts` checks the lists and objects kept as sent; without it they are walked and checked.
[[gnu::always_inline]] inline Sent readSent(od::value value, int depth, CheckedTexts* texts = nullptr) {
  Sent s;
  const std::string_view token = value.raw_json_token();
  switch (token.empty() ? '\0' : token[0]) {
    case 'n':
      if (!value.is_null().value()) throw NotJson();
      break;
    case 't':
    case 'f':
      s.kind = Sent::Bool;
      s.flag = value.get_bool().value();
      break;
    case '"': {
      s.kind = Sent::Text;
      const std::size_t length = plainTextLength(token.data() + 1);
      if (length == std::string_view::npos) {
        s.setText(value.get_string().value());
      } else {
        // Stepped over, not decoded: a value left for the parser to skip may be taken for a key.
        (void)value.get_raw_json_string().value();
        s.setText(std::string_view(token.data() + 1, length));
      }
      break;
    }
    case '[':
    case '{':
      s.kind = Sent::Json;
      s.setText(capturedText(value, token[0] == '[', depth, texts));
      break;
    default: {
      od::number number;  // read once, whatever its kind
      if (value.get_number().get(number) != simdjson::SUCCESS) return exactNumber(token);
      switch (number.get_number_type()) {
        case od::number_type::signed_integer:
          s.kind = Sent::Int;
          s.whole = number.get_int64();
          break;
        case od::number_type::unsigned_integer:
          s.kind = Sent::UInt;
          s.unsignedWhole = number.get_uint64();
          break;
        default:
          if (token.size() > kExactTokenLength) return exactNumber(token);
          s.kind = Sent::Double;
          s.number = number.get_double();
          break;
      }
      break;
    }
  }
  return s;
}

// The key of a field, read where it lies in the reply; only one written with escapes is
// decoded (`decoded` tells which).
[[gnu::always_inline]] inline std::string_view fieldKey(od::field& field, bool& decoded) {
  const char* start = field.key().raw();
  const std::size_t length = plainTextLength(start);
  decoded = length == std::string_view::npos;
  if (decoded) return field.unescaped_key().value();
  return {start, length};
}

od::field fieldOf(simdjson::simdjson_result<od::field> result) {
  od::field field;
  if (const auto error = std::move(result).get(field)) throw simdjson::simdjson_error(error);
  return field;
}

void checkDepth(int depth) {
  if (depth >= kMaxDepth) throw NotJson();
}

}  // namespace

void skipValue(od::value value, int depth) {
  const std::string_view token = value.raw_json_token();
  switch (token.empty() ? '\0' : token[0]) {
    case '"':
      if (plainTextLength(token.data() + 1) == std::string_view::npos) (void)value.get_string().value();
      else (void)value.get_raw_json_string().value();
      break;
    case '[':
      checkDepth(depth);
      for (auto item : value.get_array()) skipValue(item.value(), depth + 1);
      break;
    case '{':
      checkDepth(depth);
      for (auto result : value.get_object()) {
        od::field field = fieldOf(std::move(result));
        bool decoded = false;
        (void)fieldKey(field, decoded);
        skipValue(field.value(), depth + 1);
      }
      break;
    default: (void)readSent(value, depth);  // literals and numbers
  }
}

namespace {

// A list or object stepped over, and its text as sent. The parser's own stepping over (raw_json)
// checks too little, and on broken JSON can lose its place: the text is read on its own later,
// when its row is written or, if the record drops it, by `texts`; one that reads as one JSON
// value was stepped over exactly. Without `texts` the value is walked and checked at once.
std::string_view capturedText(od::value value, bool list, int depth, CheckedTexts* texts) {
  if (!texts) {
    const char* start = value.raw_json_token().data();
    skipValue(value, depth);
    const char* end = nullptr;
    if (value.current_location().get(end) != simdjson::SUCCESS || end < start) throw NotJson();
    while (end > start && isJsonSpace(end[-1])) --end;
    return {start, static_cast<std::size_t>(end - start)};
  }
  return list ? value.get_array().value().raw_json().value() : value.get_object().value().raw_json().value();
}

// A value of the record about to be dropped for a later one (a key sent twice): a list or
// object among them is checked now, as its row will not see it.
void drop(const Sent& old, int depth, CheckedTexts& texts) {
  if (old.kind == Sent::Json) texts.check(old.text(), depth);
}
void drop(const RawList& old, int depth, CheckedTexts& texts) {
  if (old.isList) texts.check(old.json(), depth);
}
template <typename T>
void replace(T& slot, const T& value, int depth, CheckedTexts& texts) {
  drop(slot, depth, texts);
  slot = value;
}

RawList readList(od::value value, int depth, CheckedTexts& texts) {
  RawList list;
  const od::json_type type = value.type().value();
  if (type == od::json_type::null) {
    if (!value.is_null().value()) throw NotJson();
    return list;
  }
  list.present = true;
  if (type == od::json_type::array) {
    list.isList = true;
    const std::string_view json = capturedText(value, true, depth, &texts);
    list.chars = json.data();
    list.size = static_cast<std::uint32_t>(json.size());
  } else {
    skipValue(value, depth);
  }
  return list;
}

// Calls `take(index, value)` for each field of an object value whose key is in `keys`, and
// steps over the others; `depth` is that of the fields. A value that is not an object is
// stepped over whole.
template <std::size_t N, typename Take>
[[gnu::always_inline]] inline void forEachField(od::value value, const KeyIndex<N>& keys, int depth, Take&& take) {
  if (value.type().value() != od::json_type::object) {
    skipValue(value, depth - 1);
    return;
  }
  checkDepth(depth - 1);
  std::size_t next = 0;
  for (auto result : value.get_object()) {
    od::field field = fieldOf(std::move(result));
    int index = keys.expected(field.key().raw(), next);
    if (index == KeyIndex<N>::kNone) {
      bool decoded = false;
      const std::string_view key = fieldKey(field, decoded);
      index = keys.find(key, decoded, next);
    }
    if (index != KeyIndex<N>::kNone) take(index, field.value());
    else skipValue(field.value(), depth);
  }
}

using namespace std::string_view_literals;

const KeyIndex<2> kOffers({"on_demand"sv, "spot"sv});
const KeyIndex<1> kCoin({"ORMIX-Blockchain"sv});
const KeyIndex<3> kNet({"cc"sv, "down"sv, "up"sv});
const KeyIndex<2> kRating({"avg"sv, "cnt"sv});
enum SpecKey { Mb, Cpu, Cpus, Ram, Disk, DiskSpeed, Gpu, Gpuram, Net, PcieRev, PcieWidth, BackendVersion, Xfs, StockOc, Pl, StockPl };
const KeyIndex<16> kSpecs({"mb"sv, "cpu"sv, "cpus"sv, "ram"sv, "disk"sv, "disk_speed"sv, "gpu"sv, "gpuram"sv, "net"sv,
                           "pcie_rev"sv, "pcie_width"sv, "backend_version"sv, "xfs"sv, "stock_oc"sv, "pl"sv, "stock_pl"sv});
enum RecordKey { Id, Owner, Mrl, Price, Rented, Specs, Rating, Reliability, GpuArray, AllowedCoins, CudaVersion, Oc };
const KeyIndex<12> kRecord({"id"sv, "owner"sv, "mrl"sv, "price"sv, "rented"sv, "specs"sv, "rating"sv, "reliability"sv,
                            "gpu_array"sv, "allowed_coins"sv, "cuda_version"sv, "oc"sv});

void readPrices(od::value price, Record& record, CheckedTexts& texts) {
  forEachField(price, kOffers, kPriceDepth - 1, [&](int kind, od::value offer) {
    Sent& target = kind == 0 ? record.onDemand : record.spot;
    replace(target, Sent(), kPriceDepth, texts);
    forEachField(offer, kCoin, kPriceDepth, [&](int, od::value amount) { replace(target, readSent(amount, kPriceDepth, &texts), kPriceDepth, texts); });
  });
}

void readSpecs(od::value specs, Record& r, CheckedTexts& texts) {
  forEachField(specs, kSpecs, kSpecsDepth, [&](int key, od::value value) {
    switch (key) {
      case Mb: replace(r.mb, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Cpu: replace(r.cpu, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Cpus: replace(r.cpus, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Ram: replace(r.ram, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Disk: replace(r.disk, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case DiskSpeed: replace(r.diskSpeed, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Gpu: replace(r.gpu, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Gpuram: replace(r.gpuram, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Net:
        for (Sent* net : {&r.netCc, &r.netDown, &r.netUp}) replace(*net, Sent(), kNetDepth, texts);
        forEachField(value, kNet, kNetDepth, [&](int netKey, od::value netValue) {
          replace(netKey == 0 ? r.netCc : netKey == 1 ? r.netDown : r.netUp, readSent(netValue, kNetDepth, &texts), kNetDepth, texts);
        });
        break;
      case PcieRev: replace(r.pcieRev, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case PcieWidth: replace(r.pcieWidth, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case BackendVersion: replace(r.backendVersion, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Xfs: replace(r.xfs, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case StockOc: replace(r.stockOc, readSent(value, kSpecsDepth, &texts), kSpecsDepth, texts); break;
      case Pl: replace(r.pl, readList(value, kSpecsDepth, texts), kSpecsDepth, texts); break;
      case StockPl: replace(r.stockPl, readList(value, kSpecsDepth, texts), kSpecsDepth, texts); break;
    }
  });
}

// ---- JSON texts cut out of a reply ----

namespace json = boost::json;

json::value toJson(od::value value, int depth) {
  const std::string_view token = value.raw_json_token();
  switch (token.empty() ? '\0' : token[0]) {
    case '"': {
      const Sent s = readSent(value, depth);
      return json::string(s.text());
    }
    case '[': {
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
      const Sent s = readSent(value, depth);
      switch (s.kind) {
        case Sent::Bool: return s.flag;
        case Sent::Int: return s.whole;
        case Sent::UInt: return s.unsignedWhole;
        case Sent::Double: return s.number;
        default: return nullptr;
      }
    }
  }
}

// Whole numbers as exact 128-bit integers: every int64, uint64 and whole double of that range.
bool wholeNumber(const json::value& v, __int128& out) {
  if (v.is_int64()) out = v.get_int64();
  else if (v.is_uint64()) out = v.get_uint64();
  else if (const double d = v.get_double(); std::trunc(d) == d && std::fabs(d) < 0x1p126) out = static_cast<__int128>(d);
  else return false;
  return true;
}

void appendIdentity(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: out += 'z'; break;
    case json::kind::bool_: out += v.get_bool() ? 't' : 'f'; break;
    case json::kind::string:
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
        unsigned __int128 rest = negative ? -static_cast<unsigned __int128>(whole) : static_cast<unsigned __int128>(whole);
        do *--p = static_cast<char>('0' + static_cast<int>(rest % 10));
        while ((rest /= 10) != 0);
        out += negative ? "n-" : "n";
        out.append(p, digits + sizeof digits);
        out += ';';
      } else {
        // A fraction or infinity: equal doubles have equal bits.
        std::uint64_t bits = 0;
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
      if (count++ > 0) throw NotJson();
      out = toJson(item.value(), depth);
    }
    const char* rest = nullptr;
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
    case Sent::UInt: return GridValue(static_cast<double>(s.unsignedWhole));
    case Sent::Double: return GridValue(s.number);
    case Sent::Text: return GridValue(QString::fromUtf8(s.chars, static_cast<qsizetype>(s.size)));
    case Sent::Json: return GridValue::fromJson(reader.parse(s.text(), depth));
  }
  return {};
}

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
  char text[24] = {'n'};
  char* end = std::to_chars(text + 1, text + sizeof text - 1, whole).ptr;
  *end++ = ';';
  return std::string(text, end);
}

}  // namespace

std::string identityOf(const GridValue& value) {
  const auto& raw = value.raw();
  switch (raw.index()) {
    case 1: return identityOf(json::value(std::get<bool>(raw)));
    case 2: return wholeIdentity(std::get<std::int64_t>(raw));
    case 3: return identityOf(json::value(std::get<double>(raw)));
    case 4: {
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
    case Sent::UInt: return identityOf(json::value(s.unsignedWhole));
    case Sent::Double: return identityOf(json::value(s.number));
    case Sent::Text: return identityOf(json::value(json::string_view(s.chars, s.size)));
    case Sent::Json: return identityOf(reader.parse(s.text(), depth));
  }
  return {};
}

void readRecord(od::value value, Record& r, CheckedTexts& texts) {
  r.reset();
  forEachField(value, kRecord, kRecordDepth, [&](int key, od::value v) {
    switch (key) {
      case Id: replace(r.id, readSent(v, kRecordDepth, &texts), kRecordDepth, texts); break;
      case Owner: replace(r.owner, readSent(v, kRecordDepth, &texts), kRecordDepth, texts); break;
      case Mrl: replace(r.mrl, readSent(v, kRecordDepth, &texts), kRecordDepth, texts); break;
      case Price:
        replace(r.onDemand, Sent(), kPriceDepth, texts);
        replace(r.spot, Sent(), kPriceDepth, texts);
        readPrices(v, r, texts);
        break;
      case Rented: replace(r.rented, readSent(v, kRecordDepth, &texts), kRecordDepth, texts); break;
      case Specs:
        for (Sent Record::*field : {&Record::mb, &Record::cpu, &Record::cpus, &Record::ram, &Record::disk, &Record::diskSpeed,
                                    &Record::gpu, &Record::gpuram, &Record::pcieRev, &Record::pcieWidth, &Record::backendVersion,
                                    &Record::xfs, &Record::stockOc})
          drop(r.*field, kSpecsDepth, texts);
        for (Sent* net : {&r.netCc, &r.netDown, &r.netUp}) drop(*net, kNetDepth, texts);
        drop(r.pl, kSpecsDepth, texts);
        drop(r.stockPl, kSpecsDepth, texts);
        r.resetSpecs();
        readSpecs(v, r, texts);
        break;
      case Rating:
        replace(r.ratingAvg, Sent(), kRatingDepth, texts);
        replace(r.ratingCnt, Sent(), kRatingDepth, texts);
        forEachField(v, kRating, kRatingDepth, [&](int ratingKey, od::value ratingValue) {
          replace(ratingKey == 0 ? r.ratingAvg : r.ratingCnt, readSent(ratingValue, kRatingDepth, &texts), kRatingDepth, texts);
        });
        break;
      case Reliability: replace(r.reliability, readSent(v, kRecordDepth, &texts), kRecordDepth, texts); break;
      case GpuArray: replace(r.gpuArray, readList(v, kRecordDepth, texts), kRecordDepth, texts); break;
      case AllowedCoins: replace(r.allowedCoins, readList(v, kRecordDepth, texts), kRecordDepth, texts); break;
      case CudaVersion: replace(r.cudaVersion, readSent(v, kRecordDepth, &texts), kRecordDepth, texts); break;
      case Oc: replace(r.oc, readSent(v, kRecordDepth, &texts), kRecordDepth, texts); break;
    }
  });
}

Sent readValue(od::value value, int depth, CheckedTexts& texts) { return readSent(value, depth, &texts); }

std::string_view keyOf(od::field& field) {
  bool decoded = false;
  return fieldKey(field, decoded);
}

}  // namespace servers_records
