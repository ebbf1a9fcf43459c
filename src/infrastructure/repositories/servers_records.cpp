#include "infrastructure/repositories/servers_records.h"


#include <boost/json.hpp>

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

// The reading helpers run for every value of the reply (two million for 50,000 servers): they
// are inlined, as a call per value took half the reading time.
[[gnu::always_inline]] inline Sent readSent(od::value value) {
  Sent s;
  switch (value.type().value()) {
    case od::json_type::null:
      if (!value.is_null().value()) throw NotJson();
      break;
    case od::json_type::boolean:
      s.kind = Sent::Bool;
      s.flag = value.get_bool().value();
      break;
    case od::json_type::number: {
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
    case od::json_type::string:
      s.kind = Sent::Text;
      s.setText(value.get_string().value());
      break;
    case od::json_type::array:
      s.kind = Sent::Json;
      s.setText(value.get_array().value().raw_json().value());
      break;
    case od::json_type::object:
      s.kind = Sent::Json;
      s.setText(value.get_object().value().raw_json().value());
      break;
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

// The key of a field. Keys are read where they lie in the reply; only one written with
// escapes is decoded.
[[gnu::always_inline]] inline std::string_view fieldKey(od::field& field) {
  const char* start = field.key().raw();
  const char* p = start;
  while (*p != '"') {
    if (*p == '\\') return field.unescaped_key().value();
    ++p;
  }
  return {start, static_cast<std::size_t>(p - start)};
}

// Calls `take(key, value)` for each field of an object value; nothing for any other value.
template <typename Take>
[[gnu::always_inline]] inline void forEachField(od::value value, Take&& take) {
  if (value.type().value() != od::json_type::object) return;
  for (auto result : value.get_object()) {
    od::field field;
    if (const auto error = std::move(result).get(field)) throw simdjson::simdjson_error(error);
    const std::string_view key = fieldKey(field);
    take(key, field.value());
  }
}

void readPrices(od::value price, Record& record) {
  forEachField(price, [&](std::string_view kind, od::value offer) {
    Sent* target = kind == "on_demand" ? &record.onDemand : kind == "spot" ? &record.spot : nullptr;
    if (!target) return;
    *target = Sent();
    forEachField(offer, [&](std::string_view coin, od::value amount) {
      if (coin == "ORMIX-Blockchain") *target = readSent(amount);
    });
  });
}

void readSpecs(od::value specs, Record& r) {
  forEachField(specs, [&](std::string_view key, od::value value) {
    switch (key.size()) {
      case 2:
        if (key == "mb") r.mb = readSent(value);
        else if (key == "pl") r.pl = readList(value);
        return;
      case 3:
        if (key == "cpu") r.cpu = readSent(value);
        else if (key == "ram") r.ram = readSent(value);
        else if (key == "gpu") r.gpu = readSent(value);
        else if (key == "xfs") r.xfs = readSent(value);
        else if (key == "net") {
          r.netCc = r.netDown = r.netUp = Sent();
          forEachField(value, [&](std::string_view netKey, od::value netValue) {
            if (netKey == "cc") r.netCc = readSent(netValue);
            else if (netKey == "down") r.netDown = readSent(netValue);
            else if (netKey == "up") r.netUp = readSent(netValue);
          });
        }
        return;
      default:
        if (key == "cpus") r.cpus = readSent(value);
        else if (key == "disk") r.disk = readSent(value);
        else if (key == "disk_speed") r.diskSpeed = readSent(value);
        else if (key == "gpuram") r.gpuram = readSent(value);
        else if (key == "pcie_rev") r.pcieRev = readSent(value);
        else if (key == "pcie_width") r.pcieWidth = readSent(value);
        else if (key == "backend_version") r.backendVersion = readSent(value);
        else if (key == "stock_oc") r.stockOc = readSent(value);
        else if (key == "stock_pl") r.stockPl = readList(value);
        return;
    }
  });
}

}  // namespace

void readRecord(od::value value, Record& r) {
  r.reset();
  forEachField(value, [&](std::string_view key, od::value v) {
    if (key == "id") r.id = readSent(v);
    else if (key == "owner") r.owner = readSent(v);
    else if (key == "mrl") r.mrl = readSent(v);
    else if (key == "price") {
      r.onDemand = r.spot = Sent();
      readPrices(v, r);
    } else if (key == "rented") r.rented = readSent(v);
    else if (key == "specs") {
      r.resetSpecs();
      readSpecs(v, r);
    } else if (key == "rating") {
      r.ratingAvg = r.ratingCnt = Sent();
      forEachField(v, [&](std::string_view ratingKey, od::value ratingValue) {
        if (ratingKey == "avg") r.ratingAvg = readSent(ratingValue);
        else if (ratingKey == "cnt") r.ratingCnt = readSent(ratingValue);
      });
    } else if (key == "reliability") r.reliability = readSent(v);
    else if (key == "gpu_array") r.gpuArray = readList(v);
    else if (key == "allowed_coins") r.allowedCoins = readList(v);
    else if (key == "cuda_version") r.cudaVersion = readSent(v);
    else if (key == "oc") r.oc = readSent(v);
  });
}

Sent readValue(od::value value) { return readSent(value); }

std::string_view keyOf(od::field& field) { return fieldKey(field); }

}  // namespace servers_records
