#pragma once
// The server records of a servers reply as sent: each field a server row is made of, read in
// place from the reply's text by simdjson's on-demand reader, or from its parsed document. Texts
// point into the reader's buffers and stay valid until it reads another reply.

#include "domain/entities/grid_value.h"
#include "domain/entities/intern_pool.h"
#include "infrastructure/feeds/text_cell_ids.h"

#include <array>
#include <memory>
#include <vector>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <simdjson.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace servers_records {

// Bytes that are not JSON: a failure of fetching the servers, not of one record.
class NotJson : public std::runtime_error {
 public:
  NotJson() : std::runtime_error("the reply is not valid JSON") {}
};

// A value as sent. Missing and null read alike. Texts point into the parser's buffer, lists
// and objects keep their JSON text as sent (checked to be JSON when read).
struct Sent {
  enum Kind : std::uint8_t { None, Bool, Int, UInt, Double, Text, Json } kind = None;
  bool flag = false;
  std::uint32_t size = 0;  // of the text
  union {                  // by kind; records are handed between threads, so they stay small
    std::int64_t whole = 0;
    std::uint64_t unsignedWhole;
    double number;
    const char* chars;  // Text and Json
  };

  std::string_view text() const { return {chars, size}; }
  void setText(std::string_view t) {
    chars = t.data();
    size = static_cast<std::uint32_t>(t.size());
  }
  bool isNumber() const { return kind == Int || kind == UInt || kind == Double; }
  double asDouble() const {
    return kind == Int ? static_cast<double>(whole) : kind == UInt ? static_cast<double>(unsignedWhole) : number;
  }
};

// A list field as sent: absent (or null), something else than a list, or a list kept as its
// JSON text. Feeds repeat the same few lists (GPU models, power limits) over and over, so a
// list is taken apart once per distinct text.
//
// A list read from a checked document (see DocumentReader) keeps, in place of its text, a key
// that two lists of one reply share exactly when they hold the same entries, and its entries are
// taken from `element`.
struct RawList {
  bool present = false;
  bool isList = false;
  std::uint32_t size = 0;
  const char* chars = nullptr;
  bool fromDocument = false;
  simdjson::dom::element element;  // when fromDocument

  // The text as sent, or the key of a list read from a checked document.
  std::string_view key() const { return {chars, size}; }
};

// One server record as sent: the fields the row needs. `checked`: read from a document that was
// checked whole, so its lists and objects need no further checks.
struct Record {
  bool checked = false;
  Sent id, owner, mrl, onDemand, spot, rented, mb, cpu, cpus, ram, disk, diskSpeed, gpu, gpuram, netCc, netDown, netUp,
      pcieRev, pcieWidth, backendVersion, xfs, stockOc, ratingAvg, ratingCnt, reliability, cudaVersion, oc;
  RawList pl, stockPl, gpuArray, allowedCoins;

  void reset() {
    checked = false;
    id = owner = mrl = onDemand = spot = rented = ratingAvg = ratingCnt = reliability = cudaVersion = oc = Sent();
    gpuArray = allowedCoins = RawList();
    resetSpecs();
  }
  void resetSpecs() {
    mb = cpu = cpus = ram = disk = diskSpeed = gpu = gpuram = netCc = netDown = netUp = pcieRev = pcieWidth = backendVersion =
        xfs = stockOc = Sent();
    pl = stockPl = RawList();
  }
};

// How deep lists and objects may nest in a reply, counting the reply's own object: deeper
// replies are refused, as every other reply the program reads is.
inline constexpr int kMaxDepth = 32;
// How many lists and objects enclose the fields of a record (the reply, "all_servers", the
// record, ...), for that limit.
inline constexpr int kMyServersDepth = 2, kRecordDepth = 3, kSpecsDepth = 4, kRatingDepth = 4, kNetDepth = 5, kPriceDepth = 5;

// Reads JSON texts cut out of a reply (the lists and objects of a record, kept as sent) into
// values, with numbers read exactly as in the reply itself. One per thread.
class JsonReader {
 public:
  // `depth`: how many lists and objects enclose the text in its reply. NotJson when the text is
  // not exactly one JSON value or nests too deep.
  boost::json::value parse(std::string_view text, int depth);
  // The same checks without building the value.
  void check(std::string_view text, int depth);

 private:
  void wrapInList(std::string_view text);

  simdjson::ondemand::parser parser_;
  std::string buffer_;
};

// Checks the lists and objects that a record drops for later ones (a key sent twice): those it
// keeps are checked when their row is written.
class CheckedTexts {
 public:
  // NotJson when `text` is not one JSON value or nests too deep (`depth` as for JsonReader).
  void check(std::string_view text, int depth);

 private:
  JsonReader reader_;
};

// The cell value of a value as sent: JSON lists and objects become their text.
GridValue valueOf(const Sent& s, JsonReader& reader, int depth);

// Whether two values are the same JSON value: numbers by value whatever their form (1, 1.0
// and 1e0 are one number, -0.0 is 0, 2^53 + 1 is not 2^53), a text never a number, objects
// whatever their key order.
bool sameJson(const boost::json::value& a, const boost::json::value& b);

// A text that two values share exactly when they are the same JSON value (as sameJson), for
// looking values up. The cell value of a list or object is its text, so it is named here as a
// text: such values are named by what was sent instead.
std::string identityOf(const boost::json::value& value);
std::string identityOf(const GridValue& value);
std::string identityOf(const Sent& s, JsonReader& reader, int depth);

// Reads records from a document simdjson has parsed, and so checked whole: every value in it is
// JSON and nested no deeper than the limit. Texts point into the document. The keys of lists and
// the texts of lists and objects found where a single value belongs are kept here until `clear`.
class DocumentReader {
 public:
  DocumentReader();
  ~DocumentReader();
  DocumentReader(const DocumentReader&) = delete;
  DocumentReader& operator=(const DocumentReader&) = delete;

  void readRecord(simdjson::dom::element value, Record& record);
  Sent read(simdjson::dom::element value);
  void clear();

 private:
  RawList readList(simdjson::dom::element value);
  std::string_view keep(std::string_view bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;  // of the last block
  std::string scratch_;
};

// The entries of a list read from a checked document, as values.
boost::json::array entriesOf(simdjson::dom::element list);

// One value as sent, `depth` as for JsonReader::parse; one field's key.
Sent readValue(simdjson::ondemand::value value, int depth, CheckedTexts& texts);
std::string_view keyOf(simdjson::ondemand::field& field);

// Steps over a value no row reads, checking that it is JSON; `depth` as for JsonReader::parse.
void skipValue(simdjson::ondemand::value value, int depth);

// Reads one record; a later copy of a key replaces an earlier one, as in any JSON reader.
// Everything in the record is checked to be JSON, the fields no row reads too, except its lists
// and objects kept as sent: those must be parsed (JsonReader) before the reply counts as read.
void readRecord(simdjson::ondemand::value value, Record& record, CheckedTexts& texts);

}  // namespace servers_records
