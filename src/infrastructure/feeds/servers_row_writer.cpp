/*
 * Turns the records of a servers reply into rows of its table, with the inputs the second step
 * needs kept beside them row for row. Cells hold ids of interned column entries, so the remembered
 * texts, scalars, lists and verdicts are tied to the table they were made for. Records come in
 * through add, a second writer's rows may be joined on with append, and finish must come last, as
 * it cuts off spare rows and settles "my_server". A record that cannot become a row still takes
 * its place, as an error row.
 */
#include "infrastructure/feeds/servers_row_writer.h"

#include "foundation/json_text.h"

#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcServersFeed, "brimvale.rent")

using namespace servers_records;
using namespace server_fields;

namespace {

// A record of the wrong shape: fails the whole feed rather than one row.
class FeedShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The row fields taken as sent, where a record keeps them and how deep in the reply.
struct AsSent {
  Field field;
  Sent Record::*member;
  int depth;
};
// Read by two loops: write fills the cells from it, and checkJson goes through the same fields
// when a row failed. "rented" and the list fields are missing here because both methods handle
// them apart.
constexpr AsSent kAsSent[] = {
    {RigId, &Record::id, kRecordDepth},          {OwnerId, &Record::owner, kRecordDepth},
    {Mrl, &Record::mrl, kRecordDepth},           {OnDemand, &Record::onDemand, kPriceDepth},
    {Spot, &Record::spot, kPriceDepth},          {Mb, &Record::mb, kSpecsDepth},
    {Cpu, &Record::cpu, kSpecsDepth},            {Cpus, &Record::cpus, kSpecsDepth},
    {Ram, &Record::ram, kSpecsDepth},            {Disk, &Record::disk, kSpecsDepth},
    {DiskSpeed, &Record::diskSpeed, kSpecsDepth}, {Gpu, &Record::gpu, kSpecsDepth},
    {Gpuram, &Record::gpuram, kSpecsDepth},      {NetCc, &Record::netCc, kNetDepth},
    {NetDown, &Record::netDown, kNetDepth},      {NetUp, &Record::netUp, kNetDepth},
    {PcieRev, &Record::pcieRev, kSpecsDepth},    {PcieWidth, &Record::pcieWidth, kSpecsDepth},
    {RatingAvg, &Record::ratingAvg, kRatingDepth}, {RatingCnt, &Record::ratingCnt, kRatingDepth},
    {Reliability, &Record::reliability, kRecordDepth}, {BackendVersion, &Record::backendVersion, kSpecsDepth},
    {CudaVersion, &Record::cudaVersion, kRecordDepth}, {Xfs, &Record::xfs, kSpecsDepth},
    {StockOc, &Record::stockOc, kSpecsDepth},    {Oc, &Record::oc, kRecordDepth}};
}  // namespace

ServersRowWriter::ServersRowWriter(ServersReply& reply) : reply_(reply), table_(reply.table) { prepareTable(); }

void ServersRowWriter::open(std::size_t expectedRows) {
  table_.expectRows(expectedRows);
  reply_.inputs.reserve(expectedRows);
}

void ServersRowWriter::add(const Record& record) {
  // Counted before the row is written, so a record that fails keeps its place as an error row.
  const std::size_t r = next_++;
  // Rows are added in blocks: the first record of an empty table makes 1024, and the one with r =
  // 1024 makes the next block. The table may thus hold more rows than next_, and inputs must grow
  // with it, since both are indexed by r.
  if (r >= table_.rowCount()) {
    table_.addRows(kRowsAtOnce);
    reply_.inputs.resize(table_.rowCount());
  }
  try {
    write(r, record);
  } catch (const FeedShapeError&) {
    // FeedShapeError is itself a std::exception, so this handler has to stand before the general
    // one. Later bad records leave the kept one alone.
    if (!reply_.badRecord) reply_.badRecord = std::current_exception();
    markError(r);
    // write may have stopped before it parsed the record's other values; reading them now lets
    // broken JSON among them still fail the reply.
    checkJson(record);
  } catch (const NotJson&) {
    throw;
  } catch (const std::exception& e) {
    qCDebug(lcServersFeed) << "Exception" << e.what();
    markError(r);
    checkJson(record);
  }
}

void ServersRowWriter::addMine(const Sent& id) {
  if (id.kind != Sent::None) mine_.insert(identityOf(id, json_, kMyServersDepth));
}

void ServersRowWriter::append(ServersRowWriter& later, bool itsMine) {
  // Spare rows of both tables go first; otherwise blank rows would lie between the two halves and
  // the offset would be wrong.
  table_.truncate(next_);
  reply_.inputs.resize(next_);
  later.table_.truncate(later.next_);
  const std::size_t offset = next_;
  table_.append(later.table_);
  next_ += later.next_;
  // The names of the devices are entries of their columns, which appending renumbered.
  const auto& gpus = table_.column(Gpu).ids;
  const auto& cpus = table_.column(Cpu).ids;
  reply_.inputs.reserve(next_);
  for (std::size_t r = 0; r < later.next_; ++r) {
    ServersReply::RowInputs in = later.reply_.inputs[r];
    // Zero stands for no name and stays so. Otherwise the new entry is read from the joined
    // column: with 3 rows here, the later writer's row 2 is looked up at row 5.
    if (in.gpuName != 0) in.gpuName = gpus[offset + r];
    if (in.cpuName != 0) in.cpuName = cpus[offset + r];
    reply_.inputs.push_back(in);
  }
  // The later writer's records follow this one's, so its bad record counts only when there was
  // none here.
  if (!reply_.badRecord) reply_.badRecord = later.reply_.badRecord;
  for (const auto& [r, identity] : later.oddIds_) oddIds_.emplace_back(offset + r, identity);
  if (itsMine) {
    mine_ = std::move(later.mine_);
    reply_.hasMine = later.reply_.hasMine;
  }
}

void ServersRowWriter::finish() {
  table_.truncate(next_);
  reply_.inputs.resize(next_);
  const auto& ids = table_.column(RigId);
  // One flag per entry of the id column, which the rows then look up. All start as false, which is
  // also the answer when "my_servers" is empty.
  std::vector<std::uint32_t> flagOf(ids.pool.size(), falseId_);
  if (!mine_.empty()) {
    // Ids are mostly whole numbers: those are matched by value, without naming each one.
    std::unordered_set<std::int64_t> mineWhole;
    for (const std::string& identity : mine_) {
      std::int64_t whole = 0;
      const char* end = identity.data() + identity.size();
      // An identity "n42;" gives 42. The number must run right up to the semicolon: "n4.5;" would
      // stop at the point and is left to the match by identity below.
      if (identity.size() > 2 && identity[0] == 'n' && identity.back() == ';' &&
          std::from_chars(identity.data() + 1, end - 1, whole).ptr == end - 1)
        mineWhole.insert(whole);
    }
    for (std::uint32_t id = 1; id < ids.pool.size(); ++id) {
      const GridValue& value = ids.pool[id];
      // A null id is not looked up at all, so a row without an id stays false.
      if (value.isInt() ? mineWhole.count(value.toInt()) > 0 : !value.isNull() && mine_.count(identityOf(value)) > 0)
        flagOf[id] = trueId_;
    }
  }
  const auto& inputs = reply_.inputs;
  for (std::size_t r = 0; r < inputs.size(); ++r)
    if (!inputs[r].error) table_.setId(r, MyServer, flagOf[ids.ids[r]]);
  // Must follow the loop above, whose flag it overwrites. 9223372036854775809 and
  // 9223372036854775810 become the same double and so share a cell entry, but their identities
  // differ.
  for (const auto& [r, identity] : oddIds_)
    if (!inputs[r].error) table_.setId(r, MyServer, mine_.count(identity) > 0 ? trueId_ : falseId_);
}

void ServersRowWriter::restart() {
  // Assigned into the same object, so the table_ reference stays good. The ids remembered below
  // belong to the old table and would name wrong entries in the new one; mine_ is kept, as it
  // comes from the other list.
  reply_.table = GridTable(ServersFeed::fields());
  reply_.inputs.clear();
  reply_.badRecord = nullptr;
  for (auto& t : texts_) t = TextCellIds();
  for (auto& m : scalars_) m = ServersScalarMemo();
  for (auto& l : lists_) l = Lists();
  mainlines_.clear();
  oddIds_.clear();
  next_ = 0;
  // Comes after the memos are emptied, because it fills texts_ again through textId.
  prepareTable();
}

void ServersRowWriter::prepareTable() {
  // Entries are numbered per column, so null needs an id of its own in each.
  for (std::size_t f = 0; f < kFieldCount; ++f) nullIds_[f] = table_.intern(f, GridValue());
  trueId_ = table_.intern(MyServer, GridValue(true));
  falseId_ = table_.intern(MyServer, GridValue(false));
  for (Field f : {AllowedBtc, AllowedOrmix}) {
    boolIds_[f][0] = table_.intern(f, GridValue(false));
    boolIds_[f][1] = table_.intern(f, GridValue(true));
  }
  // These two columns hold the words as texts, not booleans; the index is the flag, 0 or 1.
  for (Field f : {Rented, Mainline}) {
    textIds_[f][0] = textId(f, "false");
    textIds_[f][1] = textId(f, "true");
  }
}

void ServersRowWriter::markError(std::size_t r) {
  // write may have filled part of the row before it failed, so all its cells are cleared.
  for (std::size_t f = 0; f < kFieldCount; ++f) table_.setId(r, f, GridTable::kAbsent);
  table_.setId(r, RigId, textId(RigId, "error"));
  reply_.inputs[r] = ServersReply::RowInputs();
  reply_.inputs[r].error = true;
}

inline std::uint32_t ServersRowWriter::sentId(Field f, int depth, const Sent& s) {
  switch (s.kind) {
    case Sent::None: return nullIds_[f];
    case Sent::Text: return textId(f, s.text());
    // Lists and objects are not remembered: each one is parsed again, while numbers and booleans
    // are made into a value only when the memo lacks them.
    case Sent::Json: return table_.intern(f, valueOf(s, json_, depth));
    default: return scalars_[f].id(s, [&] { return table_.intern(f, valueOf(s, json_, depth)); });
  }
}

// The facts of a list, worked out the first time its text is seen; `id` names the text.
const ServersRowWriter::ListFacts& ServersRowWriter::facts(std::size_t f, const RawList& list, std::uint32_t* textId) {
  Lists& lists = lists_[f];
  const std::uint32_t id = lists.texts.intern(list.key());
  if (textId) *textId = id;
  // A text can have an id but no facts, when parsing it threw the first time. It is then parsed
  // again and throws again, instead of passing for an empty list.
  if (id < lists.facts.size() && lists.facts[id].known) return lists.facts[id];
  // Growing may move the facts, so a reference returned earlier for the same field must not be
  // used after this. Other fields have vectors of their own.
  if (id >= lists.facts.size()) lists.facts.resize(id + 1);
  ListFacts& out = lists.facts[id];
  out.entries = list.fromDocument ? entriesOf(list.element)
                                  : json_.parse(list.key(), f == Pl || f == StockPl ? kSpecsDepth : kRecordDepth).as_array();
  out.known = true;
  QStringList parts;
  for (const auto& entry : out.entries) {
    parts << json_text::displayText(entry);
    if (entry.is_string() && entry.get_string() == "bitcoin") out.bitcoin = true;
    if (entry.is_string() && entry.get_string() == "ORMIX-Blockchain") out.ormix = true;
  }
  out.count = static_cast<double>(out.entries.size());
  // AllowedCoins is one past the last column, so there is no column to intern its text in.
  if (f != AllowedCoins) out.joinedId = table_.intern(f, GridValue(parts.join(QStringLiteral(", "))));
  return out;
}

// Power limits as set against the stock ones: the same when both are absent or both lists
// hold equal entries (as JSON values). Worked out once per pair of list texts.
inline bool ServersRowWriter::mainline(const RawList& pl, std::uint32_t plId, const RawList& stockPl, std::uint32_t stockPlId) {
  if (!pl.present && !stockPl.present) return true;
  if (!pl.isList || !stockPl.isList) return false;
  // Both ids fit side by side: 3 and 5 give 3 * 2^32 + 5 = 12884901893, and swapping them gives
  // another key.
  const std::uint64_t key = (std::uint64_t(plId) << 32) | stockPlId;
  const auto known = mainlines_.find(key);
  if (known != mainlines_.end()) return known->second;
  // Equal texts need no comparing of entries; differing ones may still hold equal entries.
  bool same = pl.key() == stockPl.key();
  if (!same) {
    const boost::json::array& set = facts(Pl, pl).entries;
    const boost::json::array& stock = facts(StockPl, stockPl).entries;
    same = set.size() == stock.size() && std::equal(set.begin(), set.end(), stock.begin(), sameJson);
  }
  mainlines_.emplace(key, same);
  return same;
}

// The lists and objects of a record whose row is not written, read all the same: the reader
// leaves them to be checked here.
void ServersRowWriter::checkJson(const Record& s) {
  // The parsed values below are dropped: parsing is done for the exception it throws on bad JSON.
  if (s.checked) return;
  for (const AsSent& field : kAsSent)
    if ((s.*field.member).kind == Sent::Json) json_.parse((s.*field.member).text(), field.depth);
  if (s.rented.kind == Sent::Json) json_.parse(s.rented.text(), kRecordDepth);
  for (const auto& [list, depth] : {std::pair{&s.gpuArray, kRecordDepth}, std::pair{&s.allowedCoins, kRecordDepth},
                                    std::pair{&s.pl, kSpecsDepth}, std::pair{&s.stockPl, kSpecsDepth}})
    if (list->isList) json_.parse(list->key(), depth);
}

inline void ServersRowWriter::write(std::size_t r, const Record& s) {
  // The shape checks stand before the first cell is set. An absent price, coin list or power limit
  // passes them; an absent GPU list does not.
  if (!s.gpuArray.isList) throw FeedShapeError("a server has no gpu_array list");
  for (const Sent* price : {&s.onDemand, &s.spot})
    if (price->kind != Sent::None && !price->isNumber()) throw FeedShapeError("a price is not a number");
  if (s.allowedCoins.present && !s.allowedCoins.isList) throw FeedShapeError("allowed_coins is not a list");
  if ((s.pl.present && !s.pl.isList) || (s.stockPl.present && !s.stockPl.isList))
    throw FeedShapeError("a list field is not a list");

  const ListFacts& gpus = facts(GpuArray, s.gpuArray);
  ServersReply::RowInputs& in = reply_.inputs[r];
  in.gpuCount = gpus.count;
  in.onDemand = s.onDemand.isNumber() ? s.onDemand.asDouble() : 0.0;
  in.spot = s.spot.isNumber() ? s.spot.asDouble() : 0.0;

  for (const AsSent& field : kAsSent) table_.setId(r, field.field, sentId(field.field, field.depth, s.*field.member));
  // An id whose cell value does not tell it apart from other ids: a whole number past int64
  // (its cell is a double) or a list or object (its cell is its text).
  if (s.id.kind == Sent::UInt || s.id.kind == Sent::Json) oddIds_.emplace_back(r, identityOf(s.id, json_, kRecordDepth));
  // Read back from the cell, so it has to follow the loop that sets it.
  if (s.cpu.kind == Sent::Text) in.cpuName = table_.column(Cpu).ids[r];
  if (s.gpu.kind == Sent::Text) in.gpuName = table_.column(Gpu).ids[r];
  // "rented" is always a text: the value's text form.
  if (s.rented.kind == Sent::Text) table_.setId(r, Rented, textId(Rented, s.rented.text()));
  else if (s.rented.kind == Sent::Bool) table_.setId(r, Rented, textIds_[Rented][s.rented.flag]);
  else table_.setId(r, Rented, textId(Rented, valueOf(s.rented, json_, kRecordDepth).textForm().toStdString()));
  table_.setId(r, GpuArray, gpus.joinedId);
  if (s.allowedCoins.isList) {
    const ListFacts& coins = facts(AllowedCoins, s.allowedCoins);
    table_.setId(r, AllowedBtc, boolIds_[AllowedBtc][coins.bitcoin]);
    table_.setId(r, AllowedOrmix, boolIds_[AllowedOrmix][coins.ormix]);
  } else {
    // No list gives null, unlike an empty list, which gives false for both coins.
    table_.setId(r, AllowedBtc, nullIds_[AllowedBtc]);
    table_.setId(r, AllowedOrmix, nullIds_[AllowedOrmix]);
  }
  // Filled by the two facts calls below, which must therefore come before mainline. They stay 0
  // for a field without a list, and mainline then answers before it uses them.
  std::uint32_t plText = 0, stockPlText = 0;
  table_.setId(r, Pl, s.pl.isList ? facts(Pl, s.pl, &plText).joinedId : nullIds_[Pl]);
  table_.setId(r, StockPl, s.stockPl.isList ? facts(StockPl, s.stockPl, &stockPlText).joinedId : nullIds_[StockPl]);
  table_.setId(r, Mainline, textIds_[Mainline][mainline(s.pl, plText, s.stockPl, stockPlText)]);
}
