// Server records read from a document simdjson has parsed whole. Parsing checks every value, so
// nothing here checks JSON again; what is left is finding the fields a row needs and naming the
// lists so that equal lists are taken apart once.

#include "infrastructure/feeds/servers_records.h"

#include <boost/json.hpp>
#include <cstring>

namespace dom = simdjson::dom;
namespace json = boost::json;

namespace servers_records {

namespace {

using Type = dom::element_type;

// Record keys, picked by their length and a letter, then compared in full.
enum RecordKey { Id, Owner, Mrl, Price, Rented, Specs, Rating, Reliability, GpuArray, AllowedCoins, CudaVersion, Oc, Other };
enum SpecKey { Mb, Cpu, Cpus, Ram, Disk, DiskSpeed, Gpu, Gpuram, Net, PcieRev, PcieWidth, BackendVersion, Xfs, StockOc, Pl, StockPl, OtherSpec };

bool is(std::string_view key, std::string_view name) { return key.size() == name.size() && std::memcmp(key.data(), name.data(), key.size()) == 0; }

RecordKey recordKey(std::string_view k) {
  using namespace std::string_view_literals;
  if (k.empty()) return Other;
  switch (k.size()) {
    case 2: return is(k, "id"sv) ? Id : is(k, "oc"sv) ? Oc : Other;
    case 3: return is(k, "mrl"sv) ? Mrl : Other;
    case 5: return k[0] == 'o' ? (is(k, "owner"sv) ? Owner : Other)
                   : k[0] == 'p' ? (is(k, "price"sv) ? Price : Other)
                                 : (is(k, "specs"sv) ? Specs : Other);
    case 6: return is(k, "rented"sv) ? Rented : is(k, "rating"sv) ? Rating : Other;
    case 9: return is(k, "gpu_array"sv) ? GpuArray : Other;
    case 11: return is(k, "reliability"sv) ? Reliability : Other;
    case 12: return is(k, "cuda_version"sv) ? CudaVersion : Other;
    case 13: return is(k, "allowed_coins"sv) ? AllowedCoins : Other;
    default: return Other;
  }
}

SpecKey specKey(std::string_view k) {
  using namespace std::string_view_literals;
  if (k.empty()) return OtherSpec;
  switch (k.size()) {
    case 2: return is(k, "mb"sv) ? Mb : is(k, "pl"sv) ? Pl : OtherSpec;
    case 3: return is(k, "cpu"sv) ? Cpu : is(k, "ram"sv) ? Ram : is(k, "gpu"sv) ? Gpu : is(k, "net"sv) ? Net
                   : is(k, "xfs"sv) ? Xfs : OtherSpec;
    case 4: return is(k, "cpus"sv) ? Cpus : is(k, "disk"sv) ? Disk : OtherSpec;
    case 6: return is(k, "gpuram"sv) ? Gpuram : OtherSpec;
    case 8: return is(k, "pcie_rev"sv) ? PcieRev : is(k, "stock_oc"sv) ? StockOc : is(k, "stock_pl"sv) ? StockPl : OtherSpec;
    case 10: return is(k, "disk_speed"sv) ? DiskSpeed : is(k, "pcie_width"sv) ? PcieWidth : OtherSpec;
    case 15: return is(k, "backend_version"sv) ? BackendVersion : OtherSpec;
    default: return OtherSpec;
  }
}

// The fields of an object value; nothing when the value is not an object.
template <typename Take>
[[gnu::always_inline]] inline void forEachMember(dom::element value, Take&& take) {
  if (value.type() != Type::OBJECT) return;
  const dom::object members = value.get_object().value_unsafe();
  for (dom::key_value_pair member : members) take(member.key, member.value);
}

// A list's key begins with one of these where the key is not the entries' texts as the document
// keeps them (those begin with the first text's 4-byte length, far below these).
constexpr char kScalarsMark[4] = {'\xff', '\xff', '\xff', '\xff'};
constexpr char kOtherMark[4] = {'\xfe', '\xff', '\xff', '\xff'};

json::value toJson(dom::element v) {
  switch (v.type()) {
    case Type::ARRAY: {
      json::array list;
      const dom::array items = v.get_array().value_unsafe();
      for (dom::element item : items) list.push_back(toJson(item));
      return list;
    }
    case Type::OBJECT: {
      json::object object;
      const dom::object members = v.get_object().value_unsafe();
      // A key sent twice keeps its place and takes the later value, as the general reader does.
      for (dom::key_value_pair member : members) object[member.key] = toJson(member.value);
      return object;
    }
    case Type::STRING: return json::string(v.get_string().value_unsafe());
    case Type::INT64: return v.get_int64().value_unsafe();
    case Type::UINT64: return v.get_uint64().value_unsafe();
    case Type::DOUBLE: return v.get_double().value_unsafe();
    case Type::BOOL: return v.get_bool().value_unsafe();
    case Type::NULL_VALUE: return nullptr;
  }
  return nullptr;
}

}  // namespace

DocumentReader::DocumentReader() = default;
DocumentReader::~DocumentReader() = default;

void DocumentReader::clear() {
  // One block is kept for the next reply: the one being filled, which is never a large text's own.
  if (blocks_.size() > 1) blocks_.erase(blocks_.begin(), blocks_.end() - 1);
  used_ = 0;
}

std::string_view DocumentReader::keep(std::string_view bytes) {
  constexpr std::size_t kBlock = std::size_t(1) << 20;
  // The last block is the one being filled; every block holds at least kBlock bytes.
  if (blocks_.empty()) {
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    used_ = 0;
  }
  if (bytes.size() > kBlock) {
    // Larger than a block: a block of its own, put before the one being filled.
    auto own = std::make_unique<char[]>(bytes.size());
    std::memcpy(own.get(), bytes.data(), bytes.size());
    const char* at = own.get();
    blocks_.insert(blocks_.end() - 1, std::move(own));
    return {at, bytes.size()};
  }
  if (used_ + bytes.size() > kBlock) {
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {at, bytes.size()};
}

Sent DocumentReader::read(dom::element v) {
  Sent s;
  switch (v.type()) {
    case Type::NULL_VALUE: break;
    case Type::BOOL:
      s.kind = Sent::Bool;
      s.flag = v.get_bool().value_unsafe();
      break;
    case Type::INT64:
      s.kind = Sent::Int;
      s.whole = v.get_int64().value_unsafe();
      break;
    case Type::UINT64:
      s.kind = Sent::UInt;
      s.unsignedWhole = v.get_uint64().value_unsafe();
      break;
    case Type::DOUBLE:
      s.kind = Sent::Double;
      s.number = v.get_double().value_unsafe();
      break;
    case Type::STRING:
      s.kind = Sent::Text;
      s.setText(v.get_string().value_unsafe());
      break;
    case Type::ARRAY:
    case Type::OBJECT:
      // Rare where a single value belongs: kept as text, which reads back as the same value.
      s.kind = Sent::Json;
      s.setText(keep(simdjson::minify(v)));
      break;
  }
  return s;
}

RawList DocumentReader::readList(dom::element v) {
  RawList list;
  const Type type = v.type();
  if (type == Type::NULL_VALUE) return list;
  list.present = true;
  if (type != Type::ARRAY) return list;
  list.isList = true;
  list.fromDocument = true;
  list.element = v;
  const dom::array items = v.get_array().value_unsafe();
  // The document keeps the texts of a list one after the other, each after its 4-byte length and
  // before a NUL: a list of texts is named by those bytes as they lie, without a copy.
  const char* first = nullptr;
  const char* end = nullptr;
  bool texts = true;
  for (dom::element item : items) {
    if (item.type() != Type::STRING) {
      texts = false;
      break;
    }
    const std::string_view text = item.get_string().value_unsafe();
    if (!first) first = text.data() - 4;
    else if (text.data() != end + 1 + 4) {
      texts = false;
      break;
    }
    end = text.data() + text.size();
  }
  if (texts) {
    list.chars = first ? first : "";
    list.size = first ? static_cast<std::uint32_t>(end - first) : 0;
    return list;
  }
  // Otherwise by each entry's kind and bits, or, with lists or objects among them, by its text.
  scratch_.assign(kScalarsMark, sizeof kScalarsMark);
  for (dom::element item : items) {
    const Type t = item.type();
    if (t == Type::ARRAY || t == Type::OBJECT) {
      scratch_.assign(kOtherMark, sizeof kOtherMark);
      scratch_ += simdjson::minify(v);
      break;
    }
    scratch_ += static_cast<char>(t);
    if (t == Type::STRING) {
      const std::string_view text = item.get_string().value_unsafe();
      const auto length = static_cast<std::uint32_t>(text.size());
      scratch_.append(reinterpret_cast<const char*>(&length), sizeof length);
      scratch_ += text;
    } else {
      std::uint64_t bits = 0;
      if (t == Type::DOUBLE) {
        const double d = item.get_double().value_unsafe();
        std::memcpy(&bits, &d, sizeof bits);
      } else if (t == Type::BOOL) {
        bits = item.get_bool().value_unsafe();
      } else if (t == Type::INT64) {
        bits = static_cast<std::uint64_t>(item.get_int64().value_unsafe());
      } else if (t == Type::UINT64) {
        bits = item.get_uint64().value_unsafe();
      }
      scratch_.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    }
  }
  const std::string_view kept = keep(scratch_);
  list.chars = kept.data();
  list.size = static_cast<std::uint32_t>(kept.size());
  return list;
}

void DocumentReader::readRecord(dom::element value, Record& r) {
  r.reset();
  r.checked = true;
  forEachMember(value, [&](std::string_view key, dom::element v) {
    switch (recordKey(key)) {
      case Id: r.id = read(v); break;
      case Owner: r.owner = read(v); break;
      case Mrl: r.mrl = read(v); break;
      case Price:
        r.onDemand = r.spot = Sent();
        forEachMember(v, [&](std::string_view offer, dom::element amounts) {
          Sent* target = offer == "on_demand" ? &r.onDemand : offer == "spot" ? &r.spot : nullptr;
          if (!target) return;
          *target = Sent();
          forEachMember(amounts, [&](std::string_view coin, dom::element amount) {
            if (coin == "ORMIX-Blockchain") *target = read(amount);
          });
        });
        break;
      case Rented: r.rented = read(v); break;
      case Specs:
        r.resetSpecs();
        forEachMember(v, [&](std::string_view specKeyText, dom::element s) {
          switch (specKey(specKeyText)) {
            case Mb: r.mb = read(s); break;
            case Cpu: r.cpu = read(s); break;
            case Cpus: r.cpus = read(s); break;
            case Ram: r.ram = read(s); break;
            case Disk: r.disk = read(s); break;
            case DiskSpeed: r.diskSpeed = read(s); break;
            case Gpu: r.gpu = read(s); break;
            case Gpuram: r.gpuram = read(s); break;
            case Net:
              r.netCc = r.netDown = r.netUp = Sent();
              forEachMember(s, [&](std::string_view netKey, dom::element n) {
                if (netKey == "cc") r.netCc = read(n);
                else if (netKey == "down") r.netDown = read(n);
                else if (netKey == "up") r.netUp = read(n);
              });
              break;
            case PcieRev: r.pcieRev = read(s); break;
            case PcieWidth: r.pcieWidth = read(s); break;
            case BackendVersion: r.backendVersion = read(s); break;
            case Xfs: r.xfs = read(s); break;
            case StockOc: r.stockOc = read(s); break;
            case Pl: r.pl = readList(s); break;
            case StockPl: r.stockPl = readList(s); break;
            case OtherSpec: break;
          }
        });
        break;
      case Rating:
        r.ratingAvg = r.ratingCnt = Sent();
        forEachMember(v, [&](std::string_view ratingKey, dom::element n) {
          if (ratingKey == "avg") r.ratingAvg = read(n);
          else if (ratingKey == "cnt") r.ratingCnt = read(n);
        });
        break;
      case Reliability: r.reliability = read(v); break;
      case GpuArray: r.gpuArray = readList(v); break;
      case AllowedCoins: r.allowedCoins = readList(v); break;
      case CudaVersion: r.cudaVersion = read(v); break;
      case Oc: r.oc = read(v); break;
      case Other: break;
    }
  });
}

json::array entriesOf(dom::element list) { return toJson(list).as_array(); }

}  // namespace servers_records
