#include "infrastructure/repositories/servers_records.h"


#include <array>
#include <boost/json.hpp>
#include <cstring>

namespace od = simdjson::ondemand;

namespace servers_records {

boost::json::value parseJson(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) throw NotJson();
  return value;
}

GridValue valueOf(const Sent& s) {
  switch (s.kind) {
    case Sent::None: return {};
    case Sent::Bool: return GridValue(s.flag);
    case Sent::Int: return GridValue(s.whole);
    case Sent::UInt: return GridValue(static_cast<double>(s.unsignedWhole));
    case Sent::Double: return GridValue(s.number);
    case Sent::Text: return GridValue(QString::fromUtf8(s.chars, static_cast<qsizetype>(s.size)));
    case Sent::Json: return GridValue::fromJson(parseJson(s.text()));
  }
  return {};
}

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

// The reading helpers run for every value of the reply (two million for 50,000 servers): they
// are inlined, as a call per value took half the reading time.
[[gnu::always_inline]] inline Sent readSent(od::value value) {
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
      if (length == std::string_view::npos) s.setText(value.get_string().value());
      else s.setText(std::string_view(token.data() + 1, length));  // left for the parser to step over
      break;
    }
    case '[':
      s.kind = Sent::Json;
      s.setText(value.get_array().value().raw_json().value());
      break;
    case '{':
      s.kind = Sent::Json;
      s.setText(value.get_object().value().raw_json().value());
      break;
    default: {
      const od::number number = value.get_number().value();  // read once, whatever its kind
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
          s.kind = Sent::Double;
          s.number = number.get_double();
          break;
      }
      break;
    }
  }
  return s;
}

RawList readList(od::value value) {
  RawList list;
  const od::json_type type = value.type().value();
  if (type == od::json_type::null) {
    if (!value.is_null().value()) throw NotJson();
    return list;
  }
  list.present = true;
  if (type == od::json_type::array) {
    list.isList = true;
    const std::string_view json = value.get_array().value().raw_json().value();
    list.chars = json.data();
    list.size = static_cast<std::uint32_t>(json.size());
  }
  return list;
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

// Calls `take(index, value)` for each field of an object value whose key is in `keys`;
// nothing for any other value.
template <std::size_t N, typename Take>
[[gnu::always_inline]] inline void forEachField(od::value value, const KeyIndex<N>& keys, Take&& take) {
  if (value.type().value() != od::json_type::object) return;
  std::size_t next = 0;
  for (auto result : value.get_object()) {
    od::field field;
    if (const auto error = std::move(result).get(field)) throw simdjson::simdjson_error(error);
    int index = keys.expected(field.key().raw(), next);
    if (index == KeyIndex<N>::kNone) {
      bool decoded = false;
      const std::string_view key = fieldKey(field, decoded);
      index = keys.find(key, decoded, next);
    }
    if (index != KeyIndex<N>::kNone) take(index, field.value());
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

void readPrices(od::value price, Record& record) {
  forEachField(price, kOffers, [&](int kind, od::value offer) {
    Sent& target = kind == 0 ? record.onDemand : record.spot;
    target = Sent();
    forEachField(offer, kCoin, [&](int, od::value amount) { target = readSent(amount); });
  });
}

void readSpecs(od::value specs, Record& r) {
  forEachField(specs, kSpecs, [&](int key, od::value value) {
    switch (key) {
      case Mb: r.mb = readSent(value); break;
      case Cpu: r.cpu = readSent(value); break;
      case Cpus: r.cpus = readSent(value); break;
      case Ram: r.ram = readSent(value); break;
      case Disk: r.disk = readSent(value); break;
      case DiskSpeed: r.diskSpeed = readSent(value); break;
      case Gpu: r.gpu = readSent(value); break;
      case Gpuram: r.gpuram = readSent(value); break;
      case Net:
        r.netCc = r.netDown = r.netUp = Sent();
        forEachField(value, kNet, [&](int netKey, od::value netValue) {
          (netKey == 0 ? r.netCc : netKey == 1 ? r.netDown : r.netUp) = readSent(netValue);
        });
        break;
      case PcieRev: r.pcieRev = readSent(value); break;
      case PcieWidth: r.pcieWidth = readSent(value); break;
      case BackendVersion: r.backendVersion = readSent(value); break;
      case Xfs: r.xfs = readSent(value); break;
      case StockOc: r.stockOc = readSent(value); break;
      case Pl: r.pl = readList(value); break;
      case StockPl: r.stockPl = readList(value); break;
    }
  });
}

}  // namespace

void readRecord(od::value value, Record& r) {
  r.reset();
  forEachField(value, kRecord, [&](int key, od::value v) {
    switch (key) {
      case Id: r.id = readSent(v); break;
      case Owner: r.owner = readSent(v); break;
      case Mrl: r.mrl = readSent(v); break;
      case Price:
        r.onDemand = r.spot = Sent();
        readPrices(v, r);
        break;
      case Rented: r.rented = readSent(v); break;
      case Specs:
        r.resetSpecs();
        readSpecs(v, r);
        break;
      case Rating:
        r.ratingAvg = r.ratingCnt = Sent();
        forEachField(v, kRating, [&](int ratingKey, od::value ratingValue) {
          (ratingKey == 0 ? r.ratingAvg : r.ratingCnt) = readSent(ratingValue);
        });
        break;
      case Reliability: r.reliability = readSent(v); break;
      case GpuArray: r.gpuArray = readList(v); break;
      case AllowedCoins: r.allowedCoins = readList(v); break;
      case CudaVersion: r.cudaVersion = readSent(v); break;
      case Oc: r.oc = readSent(v); break;
    }
  });
}

Sent readValue(od::value value) { return readSent(value); }

std::string_view keyOf(od::field& field) {
  bool decoded = false;
  return fieldKey(field, decoded);
}

}  // namespace servers_records
