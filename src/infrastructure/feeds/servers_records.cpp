#include "infrastructure/feeds/servers_records.h"

#include "infrastructure/feeds/servers_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace od = simdjson::ondemand;

namespace servers_records {

using namespace scan;

namespace {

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
  if (old.isList) texts.check(old.key(), depth);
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

}  // namespace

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

Sent scan::readWalked(od::value value, int depth) { return readSent(value, depth); }

std::string_view keyOf(od::field& field) {
  bool decoded = false;
  return fieldKey(field, decoded);
}

}  // namespace servers_records
