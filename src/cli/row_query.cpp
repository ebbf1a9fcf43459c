/*
 * Turns the texts of --where, --sort and --limit into conditions, a sort key and a count, and
 * applies them to a listing. The parsers resolve field names to column indexes, so the listing
 * given to matches and selectRows must have its columns in the order the parsers saw. selectRows
 * filters, then sorts, then cuts, working on row indexes and leaving the listing as it is.
 * Condition values and text cells are read as numbers by the same helper, so both sides of a
 * comparison follow one rule.
 */
#include "cli/row_query.h"

#include "cli/exit_codes.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace cli {

namespace {

struct OpText {
  const char* text;
  Condition::Op op;
};
// Two-character operators first, so ">=" is not read as ">" and "=...".
constexpr OpText kOps[] = {{">=", Condition::Op::AtLeast}, {"<=", Condition::Op::AtMost}, {"!=", Condition::Op::NotEqual},
                           {"=", Condition::Op::Equal},    {">", Condition::Op::Above},   {"<", Condition::Op::Below},
                           {"~", Condition::Op::Contains}};

QString knownFields(const std::vector<GridColumn>& columns) {
  QStringList fields;
  for (const GridColumn& column : columns) fields << column.field;
  return fields.join(QStringLiteral(", "));
}

// Names must match exactly, case included.
std::size_t columnIndex(const QString& field, const std::vector<GridColumn>& columns) {
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c].field == field) return c;
  throw usageError(QStringLiteral("unknown field \"%1\"; the fields are: %2").arg(field, knownFields(columns)));
}

std::optional<double> numberIn(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The cell as a number: number cells as they are, texts only when the whole text is a number.
std::optional<double> cellNumber(const GridValue& cell) {
  if (cell.isNumber()) return cell.toDouble();
  if (cell.isText()) return numberIn(cell.text().trimmed());
  return std::nullopt;
}

QString cellText(const GridValue& cell) { return cell.isNull() ? QString() : cell.textForm(); }

// Needs only <, == and != of T, so it serves double and QString alike. Contains is answered in
// matches before this is called.
template <typename T>
bool compare(const T& a, const T& b, Condition::Op op) {
  switch (op) {
    case Condition::Op::AtLeast: return !(a < b);
    case Condition::Op::AtMost: return !(b < a);
    case Condition::Op::NotEqual: return a != b;
    case Condition::Op::Equal: return a == b;
    case Condition::Op::Above: return b < a;
    case Condition::Op::Below: return a < b;
    case Condition::Op::Contains: return false;
  }
  return false;
}

// Ascending order of two cells: numbers by value before texts by text; cells without a value go
// after both. Returns <0, 0 or >0.
int orderOf(const GridValue& a, const GridValue& b) {
  // Gives 1 when only a is null, -1 when only b is, and 0 when both are.
  if (a.isNull() || b.isNull()) return int(a.isNull()) - int(b.isNull());
  const auto x = cellNumber(a);
  const auto y = cellNumber(b);
  // Text cells "10" and "9" both read as numbers, so 9 comes first; as texts "10" would.
  if (x && y) return *x < *y ? -1 : (*y < *x ? 1 : 0);
  // A number against a text needs this fixed answer. Compared as texts, 9 < 10 by value, "10" <
  // "5x" and "5x" < "9" would form a circle, which a sort cannot handle.
  if (x || y) return x ? -1 : 1;
  return cellText(a).compare(cellText(b));
}

}  // namespace

std::vector<Condition> parseWhere(const QString& text, const std::vector<GridColumn>& columns) {
  std::vector<Condition> conditions;
  // A value cannot hold a space: "gpu~RTX 4090" splits in two and "4090" is refused as no
  // condition. A blank text gives no conditions, which keeps every row.
  for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // The first operator character ends the field name.
    const qsizetype at = std::min({part.indexOf(QLatin1Char('>')), part.indexOf(QLatin1Char('<')), part.indexOf(QLatin1Char('=')),
                                   part.indexOf(QLatin1Char('!')), part.indexOf(QLatin1Char('~'))},
                                  [](qsizetype a, qsizetype b) { return a >= 0 && (b < 0 || a < b); });
    // The comparator ranks -1 (not found) behind any real index, so at is negative only when no
    // operator character occurs, and 0 when the field name is missing. For "gpuram>=24" it is 6.
    if (at <= 0)
      throw usageError(QStringLiteral("\"%1\" is not a condition: write field, operator and value, such as gpuram>=24 "
                                      "(operators: >= <= != = > < ~)")
                           .arg(part));
    Condition condition;
    condition.column = columnIndex(part.left(at), columns);
    const QString rest = part.mid(at);
    const OpText* found = nullptr;
    for (const OpText& op : kOps)
      if (rest.startsWith(QLatin1String(op.text))) {
        found = &op;
        break;
      }
    // Only a "!" without "=" after it ends up here; the other characters searched for are
    // operators by themselves.
    if (!found) throw usageError(QStringLiteral("\"%1\" has no known operator (>= <= != = > < ~)").arg(part));
    condition.op = found->op;
    // Whatever follows the operator is the value, even if empty: "net_cc=" asks for the cells
    // without a value.
    condition.text = rest.mid(static_cast<qsizetype>(std::strlen(found->text)));
    condition.number = numberIn(condition.text);
    const GridColumn& column = columns[condition.column];
    const bool ordering = condition.op != Condition::Op::Equal && condition.op != Condition::Op::NotEqual &&
                          condition.op != Condition::Op::Contains;
    // Without this check matches would fall back to comparing the number column as text. Equality
    // stays allowed, so that an empty value can be asked for.
    if (column.kind == GridColumn::Kind::Number && ordering && !condition.number)
      throw usageError(QStringLiteral("\"%1\": %2 is a number column and \"%3\" is not a number")
                           .arg(part, column.field, condition.text));
    conditions.push_back(std::move(condition));
  }
  return conditions;
}

// One leading sign is taken off, and the rest must be a field name as it stands: "- price" fails
// because of the space left in front.
SortKey parseSort(const QString& text, const std::vector<GridColumn>& columns) {
  SortKey key;
  QString field = text.trimmed();
  if (field.startsWith(QLatin1Char('-'))) {
    key.descending = true;
    field.remove(0, 1);
  } else if (field.startsWith(QLatin1Char('+'))) {
    field.remove(0, 1);
  }
  key.column = columnIndex(field, columns);
  return key;
}

std::size_t parseLimit(const QString& text) {
  bool ok = false;
  const qlonglong n = text.trimmed().toLongLong(&ok);
  // 0 is a valid limit that shows no rows, unlike a query without a limit, which shows all that
  // match.
  if (!ok || n < 0) throw usageError(QStringLiteral("--limit takes a whole number of rows, 0 or more (got \"%1\")").arg(text));
  return static_cast<std::size_t>(n);
}

bool matches(const Listing& listing, std::size_t row, const Condition& condition) {
  const GridValue& cell = listing.value(row, condition.column);
  // A cell without a value equals only the empty text and is neither above nor below anything.
  if (cell.isNull()) {
    if (condition.op == Condition::Op::Equal) return condition.text.isEmpty();
    if (condition.op == Condition::Op::NotEqual) return !condition.text.isEmpty();
    return false;
  }
  // Must come before the number branch, where compare answers false for Contains. Number cells are
  // searched in their text form, and an empty text is contained in any cell that has a value.
  if (condition.op == Condition::Op::Contains) return cellText(cell).contains(condition.text, Qt::CaseInsensitive);
  // As numbers, "24" equals a text cell "24.0". When the cell is not a number, control falls
  // through to the text comparison, which unlike ~ heeds case.
  if (condition.number) {
    if (const auto number = cellNumber(cell)) return compare(*number, *condition.number, condition.op);
  }
  return compare(cellText(cell), condition.text, condition.op);
}

std::vector<std::size_t> selectRows(const Listing& listing, const RowQuery& query) {
  std::vector<std::size_t> rows;
  rows.reserve(listing.rowCount());
  for (std::size_t r = 0; r < listing.rowCount(); ++r) {
    bool keep = true;
    for (const Condition& condition : query.where) keep = keep && matches(listing, r, condition);
    if (keep) rows.push_back(r);
  }
  if (query.sort) {
    const SortKey key = *query.sort;
    // Rows that compare equal keep the listing's order in both directions, because descending
    // tests for order > 0 instead of reversing the result.
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
      const GridValue& x = listing.value(a, key.column);
      const GridValue& y = listing.value(b, key.column);
      // Cells without a value stay last in both directions.
      if (x.isNull() || y.isNull()) return !x.isNull() && y.isNull();
      const int order = orderOf(x, y);
      return key.descending ? order > 0 : order < 0;
    });
  }
  // Cut after sorting, so that the limit keeps the first rows of the sorted order, not of the
  // listing.
  if (query.limit && rows.size() > *query.limit) rows.resize(*query.limit);
  return rows;
}

}  // namespace cli
