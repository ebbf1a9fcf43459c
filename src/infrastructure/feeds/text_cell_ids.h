#pragma once
// The table entries of one column's texts, found by their UTF-8 bytes as a reply sends them. A
// feed repeats a few texts (models, images, coins) in thousands of rows; finding one by its
// bytes costs a fraction of making its QString first.

#include "domain/entities/grid_table.h"
#include "domain/entities/intern_pool.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Texts by their bytes, for pools of the texts of a reply.
struct TextKey {
  static std::uint64_t hash(std::string_view text) { return intern_hash::text(text.data(), text.size(), 0x5500000000000000ULL); }
  static bool same(const std::string& stored, std::string_view probe) { return stored == probe; }
};

class TextCellIds {
 public:
  std::uint32_t id(GridTable& table, std::size_t column, std::string_view utf8) {
    const std::uint32_t text = texts_.intern(utf8);
    if (text >= tableIds_.size()) tableIds_.resize(text + 1, GridTable::kAbsent);
    std::uint32_t& tableId = tableIds_[text];
    if (tableId == GridTable::kAbsent)
      tableId = table.intern(column, GridValue(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))));
    return tableId;
  }

 private:
  InternPool<std::string, TextKey> texts_;
  std::vector<std::uint32_t> tableIds_;  // per text entry, its entry in the table's pool
};
