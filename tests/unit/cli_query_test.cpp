// The command line's query form, its two output forms, the exit code a failure maps to, and the
// price cap of renting: pure logic over small listings.
#include "cli/exit_codes.h"
#include "domain/entities/outcome_unknown.h"
#include "cli/listing_output.h"
#include "cli/rent_command.h"
#include "cli/row_query.h"
#include "domain/entities/app_exception.h"
#include "foundation/json_fields.h"
#include "foundation/json_text.h"
#include "infrastructure/net/http_types.h"
#include "domain/columns/server_columns.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <functional>
#include <string>
#include <vector>

using namespace cli;

namespace {

// Tests the command line's logic without a network or a running program: selecting rows from a
// listing, writing them as a table or as JSON lines, turning a failure into an exit code, and
// holding a rental price to a cap. A listing is built from columns and rows; a query is parsed
// against those columns and yields row indexes, which the output functions then write in that
// order. Bad input surfaces as a CliFailure that carries an exit code, and a shared helper turns
// the throw into a value the tables can compare.
std::vector<GridColumn> columns() {
  return {GridColumn::number("rig_id", "Rig ID", "#,###"), GridColumn::text("gpu", "GPU"),
          GridColumn::number("gpuram", "gpuram", "#,###"), GridColumn::number("price", "Price", "#,###.##"),
          GridColumn::text("net_cc", "NET cc")};
}

// Five servers; rig 5 has no price and no country.
Listing servers() {
  std::vector<GridRow> rows = {
      {{"rig_id", 1}, {"gpu", "RTX 3090"}, {"gpuram", 24}, {"price", 0.45}, {"net_cc", "DE"}},
      {{"rig_id", 2}, {"gpu", "RTX 4090"}, {"gpuram", 24}, {"price", 0.9}, {"net_cc", "US"}},
      {{"rig_id", 3}, {"gpu", "A100"}, {"gpuram", 80}, {"price", 1234.567}, {"net_cc", "DE"}},
      {{"rig_id", 4}, {"gpu", "rtx 3060"}, {"gpuram", 12}, {"price", 0.1}, {"net_cc", "FR"}},
      {{"rig_id", 5}, {"gpu", "GTX 1080"}, {"gpuram", 8}},
  };
  return Listing(columns(), rows);
}

// Turns row indexes into rig ids, which sit in column 0, so expectations can name servers. Index 2
// is rig 3, for example.
std::vector<std::int64_t> rigs(const Listing& listing, const std::vector<std::size_t>& rows) {
  std::vector<std::int64_t> out;
  for (std::size_t r : rows) out.push_back(listing.value(r, 0).toInt());
  return out;
}

// Gives kOk when the call returns and the failure's own code when it throws CliFailure. Other
// exceptions pass through and fail the test, and the message is left untouched unless a failure
// was caught.
ExitCode usageCode(const std::function<void()>& call, QString* message = nullptr) {
  try {
    call();
  } catch (const CliFailure& e) {
    if (message) *message = e.message();
    return e.code();
  }
  return kOk;
}

}  // namespace

TEST(CliQueryTest, ConditionsSortAndLimitSelectRows) {
  const Listing listing = servers();
  struct Case {
    QString where, sort, limit;
    std::vector<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"", "", "", {1, 2, 3, 4, 5}},
      {"gpuram>=24", "", "", {1, 2, 3}},
      {"gpuram>=24 price<0.5 net_cc=DE", "", "", {1}},
      {"gpuram>24", "", "", {3}},
      {"gpuram<=12", "", "", {4, 5}},
      {"gpuram!=24", "", "", {3, 4, 5}},
      {"net_cc!=DE", "", "", {2, 4, 5}},  // no country is not DE
      {"gpu~rtx", "", "", {1, 2, 4}},     // contains, ignoring case
      {"price<1", "", "", {1, 2, 4}},     // a row without a price matches no comparison
      {"price=0.9", "", "", {2}},         // numbers compare as numbers: 0.9 = 0.90
      {"price=0.90", "", "", {2}},
      {"net_cc=", "", "", {5}},           // the empty text finds the absent cell
      {"", "gpuram", "", {5, 4, 1, 2, 3}},
      {"", "-gpuram", "", {3, 1, 2, 4, 5}},  // ties keep their order
      {"", "price", "", {4, 1, 2, 3, 5}},     // absent last ascending ...
      {"", "-price", "", {3, 2, 1, 4, 5}},    // ... and descending
      {"", "gpu", "", {3, 5, 1, 2, 4}},
      {"gpuram>=24", "-price", "2", {3, 2}},
      {"", "", "0", {}},
  };
  for (const Case& c : cases) {
    RowQuery query;
    // An empty condition text is parsed too and must select every row, while an empty sort or
    // limit leaves the query's default in place. The text "0" is not empty, so it is a real limit
    // that gives no rows.
    query.where = parseWhere(c.where, listing.columns());
    if (!c.sort.isEmpty()) query.sort = parseSort(c.sort, listing.columns());
    if (!c.limit.isEmpty()) query.limit = parseLimit(c.limit);
    // The steps are filter, sort, then limit. "gpuram>=24" keeps rigs 1, 2 and 3; "-price" orders
    // them 3, 2, 1; the limit of 2 leaves 3, 2. Limiting first would give another result.
    EXPECT_EQ(rigs(listing, selectRows(listing, query)), c.expected) << c.where.toStdString() << " / " << c.sort.toStdString();
  }
}

TEST(CliQueryTest, BadQueriesAreUsageErrorsThatSayWhy) {
  const auto cols = columns();
  struct Case {
    std::function<void()> call;
    QString mentions;
  };
  // Each text fails for one reason: an unknown field, no operator, no field name, a lone "!", a
  // word where a number is needed, or a limit that is negative or not a number.
  const std::vector<Case> cases = {
      {[&] { parseWhere("gpu_ram>=24", cols); }, "the fields are: rig_id, gpu, gpuram, price, net_cc"},
      {[&] { parseWhere("gpuram", cols); }, "is not a condition"},
      {[&] { parseWhere(">=24", cols); }, "is not a condition"},
      {[&] { parseWhere("gpuram!24", cols); }, "no known operator"},
      {[&] { parseWhere("gpuram>=lots", cols); }, "gpuram is a number column"},
      {[&] { parseSort("-country", cols); }, "unknown field \"country\""},
      {[&] { parseLimit("-1"); }, "--limit"},
      {[&] { parseLimit("ten"); }, "--limit"},
  };
  for (const Case& c : cases) {
    QString message;
    EXPECT_EQ(usageCode(c.call, &message), kUsage) << c.mentions.toStdString();
    // Only a part of the message is compared, so its wording can change as long as it still names
    // the field, the option or the choices.
    EXPECT_TRUE(message.contains(c.mentions)) << message.toStdString();
  }
}

TEST(CliQueryTest, TheServersFieldsAreTheServersGridsColumns) {
  const auto cols = server_columns::all();
  // Runs against the real server columns, so renaming one of these three fields there breaks this
  // test along with the queries people have written.
  EXPECT_NO_THROW(parseWhere("gpuram>=24 on_demand_ormix_usd_gpu<0.5 net_cc=DE", cols));
  EXPECT_EQ(usageCode([&] { parseWhere("gpu_ram>=24", cols); }), kUsage);
}

TEST(CliOutputTest, TableIsAlignedWithTheGridsNumberForms) {
  const Listing listing = servers();
  // The numbers are row indexes, not rig ids: 2 and 4 are rigs 3 and 5. Rig 5 has neither price
  // nor country, and its line ends after the last filled cell with no trailing spaces.
  const std::string text = tableText(listing, {2, 4});
  EXPECT_EQ(text,
            "rig_id  gpu       gpuram     price  net_cc\n"
            "     3  A100          80  1,234.57  DE\n"
            "     5  GTX 1080       8\n");
}

TEST(CliOutputTest, JsonLinesKeepColumnOrderAndExactNumbers) {
  const std::vector<GridRow> rows = {
      {{"net_cc", "D\"E\n"}, {"price", 1234.567}, {"rig_id", 7}, {"extra", "not a column"}},
      {{"rig_id", 8}, {"price", 2.0}, {"gpu", true}},
  };
  const Listing listing(columns(), rows);
  // Keys follow the columns, not the order in the row. A field that is no column is dropped, an
  // absent cell becomes null, and the price keeps all its decimals, unlike the "1,234.57" of the
  // table.
  EXPECT_EQ(jsonLine(listing, 0), "{\"rig_id\":7,\"gpu\":null,\"gpuram\":null,\"price\":1234.567,\"net_cc\":\"D\\\"E\\n\"}\n");
  // 2.0 stays a decimal number, and a true in a text column stays a boolean.
  EXPECT_EQ(jsonLine(listing, 1), "{\"rig_id\":8,\"gpu\":true,\"gpuram\":null,\"price\":2.0,\"net_cc\":null}\n");
}

TEST(CliOutputTest, TableCellsCannotSteerTheTerminal) {
  const std::vector<GridRow> rows = {{{"rig_id", 1}, {"gpu", QString::fromUtf8("RTX\x1b[2J\r\nX")}, {"net_cc", "\u202eED"}},
                                     {{"rig_id", 2}, {"gpu", "a\tb"}, {"net_cc", "\u009b2J"}}};
  const std::string text = tableText(Listing(columns(), rows), {0, 1});
  // This looks at bytes, so it catches the controls below 0x20 only. U+009B and U+202E are encoded
  // in higher bytes and would pass; the exact comparison below covers them.
  for (const char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
  // The escapes are shown, one cell per place: the header and two rows, aligned.
  EXPECT_EQ(text,
            "rig_id  gpu                  gpuram  price  net_cc\n"
            "     1  RTX\\x1B[2J\\x0D\\x0AX                 \\u202EED\n"
            "     2  a\\x09b                              \\x9B2J\n");
}

TEST(CliOutputTest, JsonLinesEscapeEveryC0ControlAndStayOneLineOfJson) {
  QString every;
  // Starts at 0, so the text also contains a NUL, which must not cut it short.
  for (char16_t u = 0; u < 0x20; ++u) every += QChar(u);
  every += QStringLiteral("\x7f\u009b\u202e");
  const std::vector<GridRow> rows = {{{"rig_id", 1}, {"gpu", every}}};
  const std::string line = jsonLine(Listing(columns(), rows), 0);
  ASSERT_EQ(line.back(), '\n');
  // Leaves out the last byte, the newline that ends the record and the only one allowed on the
  // line.
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    EXPECT_GE(static_cast<unsigned char>(line[i]), 0x20) << "byte " << i << " of " << line;
  EXPECT_NE(line.find("\\u001b"), std::string::npos) << line;
  EXPECT_NE(line.find("\\r"), std::string::npos) << line;
  // DEL, C1 and the overrides are valid in a JSON string: they are kept, and the text reads back as sent.
  const boost::json::value read = boost::json::parse(line);
  // The parsed text is copied with its length, so the leading NUL survives the way back to a
  // QString.
  EXPECT_EQ(QString::fromStdString(std::string(read.at("gpu").as_string())), every);
}

// Many rows sharing few values, written in a chosen order: each row's JSON as an object of its
// own would write it, and the table's widths come from the rows written, not from all rows.
TEST(CliOutputTest, PooledCellsAreWrittenAsEachRowOnItsOwn) {
  std::vector<GridRow> rows;
  const QString models[] = {QStringLiteral("A100"), QStringLiteral("RTX 4090"), QString::fromUtf8("Ti\u00e9 \"x\"")};
  for (int i = 0; i < 50000; ++i) {
    // The cycles of 3, 7, 5 and 2 repeat few values in many combinations, so a cell taken from the
    // wrong row shows up. Every fifth row has no country.
    GridRow row{{"rig_id", i}, {"gpu", models[i % 3]}, {"price", 0.25 * (i % 7)}};
    if (i % 5) row.set("net_cc", i % 2 ? "DE" : "US");
    rows.push_back(std::move(row));
  }
  // Row 49999 is odd and the rows chosen below are even, so this long name is in the listing but
  // never written.
  rows[49999].set("gpu", QStringLiteral("a model with a very long name"));
  const Listing listing(columns(), rows);
  std::vector<std::size_t> chosen;
  // Counts down from 49998 in steps of 2, which gives 25,000 rows in reverse. The counter is
  // signed so that it can drop below 0 and end the loop.
  for (int r = 49998; r >= 0; r -= 2) chosen.push_back(static_cast<std::size_t>(r));

  std::string expected;
  for (std::size_t r : chosen) {
    // Builds the expected line without the listing. The object keeps the order of insertion, so
    // walking the columns gives the key order, and null stands for a cell the row does not have.
    boost::json::object object;
    for (const GridColumn& column : columns()) {
      const GridValue* cell = rows[r].find(column.field);
      boost::json::value value = nullptr;
      if (cell && cell->isInt()) value = cell->toInt();
      else if (cell && cell->isDouble()) value = cell->toDouble();
      else if (cell && cell->isText()) value = json_text::toJsonString(cell->text());
      object[column.field.toStdString()] = value;
    }
    expected += json_text::write(object) + '\n';
  }
  std::FILE* file = std::tmpfile();
  ASSERT_TRUE(writeListing(listing, chosen, true, file));
  // The file position after writing is the number of bytes written. It is read before the rewind,
  // which also has to come between writing and reading the same stream.
  std::string written(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  ASSERT_EQ(std::fread(written.data(), 1, written.size(), file), written.size());
  std::fclose(file);
  EXPECT_GT(written.size(), std::size_t(1) << 20);  // past one piece of output
  EXPECT_EQ(written, expected);

  const std::string table = tableText(listing, chosen);
  // The gpu column is 8 wide, from "RTX 4090". Had the unwritten row counted, its name of 29
  // characters would have widened the column.
  EXPECT_EQ(table.substr(0, table.find('\n')), "rig_id  gpu       gpuram  price  net_cc");
  EXPECT_EQ(table.find("very long name"), std::string::npos);
}

TEST(CliExitCodeTest, FailuresMapToTheCodesScriptsRelyOn) {
  using K = TransportException::Kind;
  HttpResponse refused;
  refused.status = 401;
  struct Case {
    std::exception_ptr error;
    ExitCode code;
    const char* what;
  };
  // Wraps a cause as a failed fetch would. The code must come from the cause, so the same wrapper
  // leads to kRefused for a 401 and to kTransport for a refused connection.
  const auto wrapped = [](std::exception_ptr cause) {
    return std::make_exception_ptr(AppException(QStringLiteral("Failed to fetch servers: x"), cause));
  };
  // An answer that says no gives kRefused; no answer, or one that cannot be read, gives
  // kTransport. A change whose answer was lost has a code of its own, because it may have taken
  // effect.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(TransportException(K::ConnectionError, "refused")), kTransport, "connection refused"},
      {std::make_exception_ptr(TransportException(K::ConnectionTimeout, "t")), kTransport, "connect time-out"},
      {std::make_exception_ptr(TransportException(K::ReceiveTimeout, "t")), kTransport, "silent peer"},
      {std::make_exception_ptr(TransportException(K::BadCertificate, "c")), kTransport, "bad certificate"},
      {std::make_exception_ptr(TransportException(K::BadResponse, "401", refused)), kRefused, "error status"},
      {wrapped(std::make_exception_ptr(TransportException(K::BadResponse, "401", refused))), kRefused, "error status, wrapped"},
      {wrapped(std::make_exception_ptr(TransportException(K::ConnectionError, "r"))), kTransport, "refused, wrapped"},
      {wrapped(std::make_exception_ptr(json_fields::RefusedReply("Rent request failed."))), kRefused, "status not ok"},
      {wrapped(std::make_exception_ptr(AppException(QStringLiteral("Rent request failed.")))), kRefused, "feed status not ok"},
      {wrapped(std::make_exception_ptr(std::runtime_error("the reply is not JSON"))), kTransport, "malformed reply"},
      {std::make_exception_ptr(CliFailure(kUsage, "u")), kUsage, "usage"},
      {std::make_exception_ptr(OutcomeUnknown(QStringLiteral("Failed to create order: HttpException: Connection closed"))), kUnknown,
       "a change whose answer was lost"},
  };
  for (const Case& c : cases) EXPECT_EQ(exitCodeFor(c.error), c.code) << c.what;
}

TEST(CliRentTest, PriceAtRentalTimeIsHeldToTheCap) {
  // The spot minimum is 1.5 coins. On demand costs 4 coins or 2 dollars, which agree at the rate
  // of 0.5 used in most cases. There is no on-demand price in bitcoin.
  const GridRow server{{"rig_id", 9},      {"on_demand_ormix", 4.0}, {"on_demand_ormix_usd", 2.0},
                       {"spot_ormix", 1.5}, {"allowed_ormix", true},   {"allowed_btc", true}};
  // The cell is present but holds no value, which must be treated differently from the 0.0 of the
  // next row only in form: with a cap, both are refused.
  const GridRow noPrice{{"rig_id", 9}, {"on_demand_ormix", GridValue()}, {"spot_ormix", 1.5}, {"allowed_ormix", true}};
  const GridRow zeroPrice{{"rig_id", 9}, {"on_demand_ormix", 0.0}, {"spot_ormix", 1.5}, {"allowed_ormix", true}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    const GridRow* row;
    QString currency;
    std::optional<QString> spot;
    std::optional<double> cap;
    double ormixUsd;
    ExitCode code;
    std::optional<double> usd;
  };
  // The cap is inclusive: 2.0 against a cap of 2.0 passes and against 1.99 is refused. A spot bid
  // is coins times rate, so 3 x 0.5 = 1.5 dollars. When no dollar price can be worked out, a cap
  // refuses the rental even at 1e9, and without a cap it may go ahead.
  const std::vector<Case> cases = {
      {"on demand", &server, "ORMIX-Blockchain", std::nullopt, std::nullopt, 0.5, kOk, 2.0},
      {"at the cap", &server, "ORMIX-Blockchain", std::nullopt, 2.0, 0.5, kOk, 2.0},
      {"above the cap", &server, "ORMIX-Blockchain", std::nullopt, 1.99, 0.5, kRefused, 2.0},
      {"spot: 3 coins at 0.5 USD", &server, "ORMIX-Blockchain", QString("3"), 1.5, 0.5, kOk, 1.5},
      {"spot above the cap", &server, "ORMIX-Blockchain", QString("3"), 1.4, 0.5, kRefused, 1.5},
      {"spot below the minimum", &server, "ORMIX-Blockchain", QString("1"), std::nullopt, 0.5, kRefused, std::nullopt},
      {"spot not a number", &server, "ORMIX-Blockchain", QString("cheap"), std::nullopt, 0.5, kUsage, std::nullopt},
      {"no bitcoin price in the feed", &server, "bitcoin", std::nullopt, std::nullopt, 0.5, kOk, std::nullopt},
      {"... so no cap can be checked", &server, "bitcoin", std::nullopt, 100.0, 0.5, kRefused, std::nullopt},
      {"spot at 40,000 USD a coin", &server, "bitcoin", QString("0.0001"), 10.0, 0.5, kOk, 4.0},
      {"a missing price is no price of 0", &noPrice, "ORMIX-Blockchain", std::nullopt, 1e9, 0.5, kRefused, std::nullopt},
      {"a price of 0 is no price", &zeroPrice, "ORMIX-Blockchain", std::nullopt, 1e9, 0.5, kRefused, std::nullopt},
      {"without a cap, a missing price is sent without one", &noPrice, "ORMIX-Blockchain", std::nullopt, std::nullopt, 0.5, kOk,
       std::nullopt},
      {"a coin rate of 0", &server, "ORMIX-Blockchain", std::nullopt, 1e9, 0.0, kRefused, std::nullopt},
      {"a coin rate that is no number", &server, "ORMIX-Blockchain", std::nullopt, 1e9, nan, kRefused, std::nullopt},
      {"a negative coin rate", &server, "ORMIX-Blockchain", QString("3"), 1e9, -0.5, kRefused, std::nullopt},
  };
  for (const Case& c : cases) {
    RentOptions options;
    options.rig = "9";
    options.currency = c.currency;
    options.spotPrice = c.spot;
    options.maxUsdPerDay = c.cap;
    // Declared outside the lambda so that the price is still there to compare after the cap check.
    RentPrice price;
    const ExitCode code = usageCode([&] {
      // The last argument is the bitcoin rate: 0.0001 coins at 40,000 dollars make 4 dollars.
      // Either of the two calls may throw, and the exit code alone tells a refusal from bad usage.
      price = rentPrice(*c.row, options, c.ormixUsd, 40000.0);
      checkCap(price, options);
    });
    EXPECT_EQ(code, c.code) << c.what;
    // The dollar figure is compared only when the rental may go ahead; for the other cases the
    // code is the whole expectation.
    if (code == kOk) {
      ASSERT_EQ(price.usd.has_value(), c.usd.has_value()) << c.what;
      if (c.usd) EXPECT_DOUBLE_EQ(*price.usd, *c.usd) << c.what;
    }
  }
}
