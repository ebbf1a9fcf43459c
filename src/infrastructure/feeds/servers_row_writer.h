#pragma once
// Builds the rows of one servers reply as its records are read: each distinct value once per
// column, the facts of each distinct list once, and "my_server" once both lists are read.

#include "domain/entities/intern_pool.h"
#include "domain/fields/server_fields.h"
#include "infrastructure/feeds/servers_records.h"
#include "infrastructure/feeds/servers_reply.h"
#include "infrastructure/feeds/servers_scalar_memo.h"
#include "infrastructure/feeds/text_cell_ids.h"

#include <array>
#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class ServersRowWriter {
 public:
  explicit ServersRowWriter(ServersReply& reply);

  // Makes room for about as many records as an "all_servers" list holds: a column that grows
  // as rows come would be copied over and over, and fresh memory is dear.
  void open(std::size_t expectedRows);

  // How many rows were written.
  std::size_t rows() const { return next_; }

  // The row of one record; a record of the wrong kind gives an error row (and the first such
  // record is kept in the reply), bytes that are not JSON throw NotJson.
  void add(const servers_records::Record& record);

  // Ids are matched as JSON values (see identityOf).
  void addMine(const servers_records::Sent& id);
  // A second "my_servers" list replaces the first.
  void forgetMine() { mine_.clear(); }

  // Takes the rows another writer made of the records that follow this one's in the same list
  // (the second half of a reply), and, when `itsMine`, the "my_servers" list it read instead of
  // this one's. Before finish.
  void append(ServersRowWriter& later, bool itsMine);

  // "my_server" of each row, once both lists are read; worked out once per distinct id.
  void finish();

  // A second "all_servers" list replaces the first.
  void restart();

 private:
  // What the row needs of one distinct list.
  struct ListFacts {
    bool known = false;
    std::uint32_t joinedId = GridTable::kAbsent;  // the entries' text forms joined with ", "
    double count = 0.0;
    bool bitcoin = false;  // among the entries (allowed coins)
    bool ormix = false;
    boost::json::array entries;
  };
  struct Lists {
    InternPool<std::string, TextKey> texts;
    std::vector<ListFacts> facts;  // per text entry
  };

  void prepareTable();
  void markError(std::size_t r);
  std::uint32_t textId(server_fields::Field f, std::string_view utf8) { return texts_[f].id(table_, f, utf8); }
  const ListFacts& facts(std::size_t f, const servers_records::RawList& list, std::uint32_t* textId = nullptr);
  void checkJson(const servers_records::Record& s);
  // The steps of each row and cell, defined inline where the writer is: a call per cell costs
  // about as much as the cell.
  [[gnu::always_inline]] inline void write(std::size_t r, const servers_records::Record& s);
  inline std::uint32_t sentId(server_fields::Field f, int depth, const servers_records::Sent& s);
  [[gnu::always_inline]] inline bool mainline(const servers_records::RawList& pl, std::uint32_t plId,
                                              const servers_records::RawList& stockPl, std::uint32_t stockPlId);

  static constexpr std::size_t kRowsAtOnce = 1024;
  static constexpr std::size_t kFieldCount = server_fields::kFieldCount;

  ServersReply& reply_;
  GridTable& table_;
  std::size_t next_ = 0;
  std::array<std::uint32_t, kFieldCount> nullIds_{};
  std::uint32_t trueId_ = 0, falseId_ = 0;
  std::array<std::array<std::uint32_t, 2>, kFieldCount> boolIds_{};  // false, true
  std::array<std::array<std::uint32_t, 2>, kFieldCount> textIds_{};  // "false", "true"
  std::array<TextCellIds, kFieldCount> texts_;
  std::array<ServersScalarMemo, kFieldCount> scalars_;
  // Per list field; the allowed coins have no field of their own and come last.
  static constexpr std::size_t AllowedCoins = kFieldCount;
  std::array<Lists, kFieldCount + 1> lists_;
  std::unordered_map<std::uint64_t, bool> mainlines_;  // by the texts of both lists
  std::unordered_set<std::string> mine_;  // identities of the ids in "my_servers"
  std::vector<std::pair<std::size_t, std::string>> oddIds_;  // rows and identities of such ids
  servers_records::JsonReader json_;
};
