// Lending offers read from reply entries and turned into grid rows: which types each key takes,
// what a failed read says, the cells of both row forms, rental durations and local date-times.

#include "domain/entities/offer.h"
#include "foundation/json_text.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/repositories/user_offers_repository.h"

#include <QByteArray>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace json = boost::json;

namespace {

// A valid offer as the starting point. Tests change one key at a time, so a failure can be traced
// to that key.
const char* kOffer = R"({"offer_number":12,"id":"of-12","type":"fixed","amount":500,"status":"on_marketplace",
  "rent_time":3600,"annual_rate":7.5,"total_earnings":1.25,"creation_time":1714563910123})";

// Has every key of a user's offer, including those that may be missing. The creation time of 0 is
// the epoch and must not be taken for nothing.
const char* kUserOffer = R"({"offer_number":31,"id":"uo-31","type":"flexible","amount":2000,"status":"rented",
  "rent_time":90061,"annual_rate":12.25,"total_earnings":3.5,"creation_time":0,
  "owner_user_id":77,"rent_user_id":88,"minute_earnings":0.001,"hour_earnings":0.06,"day_earnings":1.44,
  "current_earnings":2.5,"rent_start_time":3600000,"cancellation_fee":0.75,"processed_cancel":true,
  "expected_finish_time":7200000,"cancellation_time":1714563910123})";

// `base` with `key` set to the JSON text `value`, or taken out when `value` is null.
json::value with(const char* base, const std::string& key, const char* value) {
  // The base is parsed again on each call, so a change made for one case can't reach the next.
  json::object o = json_text::parse(base).as_object();
  // A null pointer takes the key out, while the text "null" sets it to a JSON null. The readers
  // are tested with both.
  if (value) o[key] = json_text::parse(value);
  else o.erase(key);
  return o;
}

const char* const kAbsent = nullptr;

// Sets TZ for the life of the object; local date-times are read through the C library.
class ZoneScope {
 public:
  // Both members are filled before the body runs, so they hold the state from before qputenv.
  explicit ZoneScope(const char* zone) : wasSet_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    // The C library keeps its own copy of the zone rules; tzset makes it read TZ again.
    tzset();
  }
  ~ZoneScope() {
    // An unset TZ and an empty one mean different things to the C library, so the variable is
    // removed again if it wasn't there before.
    if (wasSet_) qputenv("TZ", old_);
    else qunsetenv("TZ");
    tzset();
  }

 private:
  bool wasSet_;
  QByteArray old_;
};

// ---- Offer::fromJson ----

TEST(OfferFromJson, ReadsEveryKey) {
  const Offer offer = Offer::fromJson(json_text::parse(kOffer));
  EXPECT_EQ(offer.offerNumber, 12);
  EXPECT_EQ(offer.id, "of-12");
  EXPECT_EQ(offer.type, "fixed");
  EXPECT_EQ(offer.amount, 500);
  EXPECT_EQ(offer.status, "on_marketplace");
  EXPECT_EQ(offer.rentTime, 3600);
  EXPECT_EQ(offer.annualRate, 7.5);
  EXPECT_EQ(offer.totalEarnings, 1.25);
  // Asserted first, because the next line dereferences the optional.
  ASSERT_TRUE(offer.creationTime.has_value());
  EXPECT_EQ(*offer.creationTime, 1714563910123);
}

// One key changed to one value, and whether the reader must take it. The key is left out when the
// value is the null pointer.
struct KeyCase {
  std::string key;
  const char* value;  // JSON text, or kAbsent
  bool accepted;
};

// Every offer key missing, null and of each wrong type; the keys that allow nothing accept
// both absence and null; numbers take JSON integers.
std::vector<KeyCase> offerKeyCases() {
  std::vector<KeyCase> cases;
  // The kind of JSON number decides, not its value: 7.0 is refused although it is whole. There is
  // no lower limit, so -3 is read.
  for (const char* key : {"offer_number", "amount", "rent_time"}) {
    cases.push_back({key, kAbsent, false});
    cases.push_back({key, "null", false});
    cases.push_back({key, R"("7")", false});
    cases.push_back({key, "7.5", false});
    cases.push_back({key, "7.0", false});
    cases.push_back({key, "true", false});
    cases.push_back({key, "18446744073709551615", false});  // beyond 64-bit signed
    cases.push_back({key, "-3", true});
  }
  // Nothing is converted to text, so 5 and false are refused. An empty text is still a text and
  // passes.
  for (const char* key : {"id", "type", "status"}) {
    cases.push_back({key, kAbsent, false});
    cases.push_back({key, "null", false});
    cases.push_back({key, "5", false});
    cases.push_back({key, "false", false});
    cases.push_back({key, "[]", false});
    cases.push_back({key, R"("")", true});
  }
  // Here a JSON integer is fine as well, since a rate of 7 may be sent without decimals; a number
  // in quotes is not.
  for (const char* key : {"annual_rate", "total_earnings"}) {
    cases.push_back({key, kAbsent, false});
    cases.push_back({key, "null", false});
    cases.push_back({key, R"("7.5")", false});
    cases.push_back({key, "true", false});
    cases.push_back({key, "{}", false});
    cases.push_back({key, "7", true});
    cases.push_back({key, "0.000001", true});
  }
  // Optional means missing or null. A value of the wrong type still fails and doesn't quietly
  // count as nothing.
  cases.push_back({"creation_time", kAbsent, true});
  cases.push_back({"creation_time", "null", true});
  cases.push_back({"creation_time", R"("1714563910123")", false});
  cases.push_back({"creation_time", "1714563910123.5", false});
  cases.push_back({"creation_time", "false", false});
  return cases;
}

TEST(OfferFromJson, TypeRulesOfEveryKey) {
  for (const KeyCase& c : offerKeyCases()) {
    SCOPED_TRACE(c.key + " = " + (c.value ? c.value : "<absent>"));
    // Built outside the try block, so an error in the test's own JSON can't pass for the expected
    // refusal.
    const json::value entry = with(kOffer, c.key, c.value);
    if (c.accepted) {
      EXPECT_NO_THROW(Offer::fromJson(entry));
      continue;
    }
    try {
      Offer::fromJson(entry);
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << "read although the key is wrong";
    } catch (const std::exception& e) {
      // The market's reader says nothing more than this, whatever the key.
      EXPECT_STREQ(e.what(), "test");
    }
  }
}

TEST(OfferFromJson, AcceptedValuesAreKeptAsRead) {
  // The integer 7 in the JSON becomes the double 7.0.
  const Offer whole = Offer::fromJson(with(kOffer, "annual_rate", "7"));
  EXPECT_EQ(whole.annualRate, 7.0);
  EXPECT_FALSE(Offer::fromJson(with(kOffer, "creation_time", "null")).creationTime.has_value());
  EXPECT_FALSE(Offer::fromJson(with(kOffer, "creation_time", kAbsent)).creationTime.has_value());
  const Offer zero = Offer::fromJson(with(kOffer, "creation_time", "0"));
  ASSERT_TRUE(zero.creationTime.has_value()) << "the epoch itself is a time, not nothing";
  EXPECT_EQ(*zero.creationTime, 0);
}

TEST(OfferFromJson, AnEntryThatIsNoObjectFailsWithTheSameWord) {
  // Each text is valid JSON, so parsing succeeds and the refusal comes from the offer reader.
  for (const char* text : {"null", "[]", R"("of-12")", "12", "true"}) {
    SCOPED_TRACE(text);
    try {
      Offer::fromJson(json_text::parse(text));
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "test");
    }
  }
}

// ---- UserOffer::fromJson ----

TEST(UserOfferFromJson, ReadsEveryKey) {
  const UserOffer offer = UserOffer::fromJson(json_text::parse(kUserOffer));
  EXPECT_EQ(offer.offerNumber, 31);
  EXPECT_EQ(offer.id, "uo-31");
  EXPECT_EQ(offer.type, "flexible");
  EXPECT_EQ(offer.amount, 2000);
  EXPECT_EQ(offer.status, "rented");
  EXPECT_EQ(offer.rentTime, 90061);
  EXPECT_EQ(offer.annualRate, 12.25);
  EXPECT_EQ(offer.totalEarnings, 3.5);
  // The 0 in the JSON has to arrive as a filled optional holding 0.
  EXPECT_EQ(offer.creationTime, std::optional<std::int64_t>(0));
  EXPECT_EQ(offer.ownerUserId, 77);
  EXPECT_EQ(offer.rentUserId, std::optional<std::int64_t>(88));
  EXPECT_EQ(offer.minuteEarnings, std::optional<double>(0.001));
  EXPECT_EQ(offer.hourEarnings, std::optional<double>(0.06));
  EXPECT_EQ(offer.dayEarnings, std::optional<double>(1.44));
  EXPECT_EQ(offer.currentEarnings, 2.5);
  EXPECT_EQ(offer.rentStartTime, std::optional<std::int64_t>(3600000));
  EXPECT_EQ(offer.cancellationFee, 0.75);
  EXPECT_TRUE(offer.processedCancel);
  EXPECT_EQ(offer.expectedFinishTime, std::optional<std::int64_t>(7200000));
  EXPECT_EQ(offer.cancellationTime, std::optional<std::int64_t>(1714563910123));
}

std::vector<KeyCase> userOfferKeyCases() {
  // The keys shared with the market's offers follow the same type rules, so its cases are run
  // again, now against the larger base and the other reader.
  std::vector<KeyCase> cases = offerKeyCases();
  // The flag decides about a missing key and about null together. Wrong types are refused either
  // way, so "7.5" fails for an optional integer too.
  const auto integerKey = [&](const char* key, bool optional) {
    cases.push_back({key, kAbsent, optional});
    cases.push_back({key, "null", optional});
    cases.push_back({key, R"("7")", false});
    cases.push_back({key, "7.5", false});
    cases.push_back({key, "true", false});
    cases.push_back({key, "7", true});
  };
  // Unlike integerKey, this takes both 3 and 0.5, because an integer is a valid number for a field
  // held as a double.
  const auto numberKey = [&](const char* key, bool optional) {
    cases.push_back({key, kAbsent, optional});
    cases.push_back({key, "null", optional});
    cases.push_back({key, R"("0.5")", false});
    cases.push_back({key, "false", false});
    cases.push_back({key, "[0.5]", false});
    cases.push_back({key, "3", true});
    cases.push_back({key, "0.5", true});
  };
  integerKey("owner_user_id", false);
  integerKey("rent_user_id", true);
  numberKey("minute_earnings", true);
  numberKey("hour_earnings", true);
  numberKey("day_earnings", true);
  numberKey("current_earnings", false);
  integerKey("rent_start_time", true);
  numberKey("cancellation_fee", false);
  integerKey("expected_finish_time", true);
  integerKey("cancellation_time", true);
  // Only a JSON boolean will do: neither 0 nor the text "true" is converted.
  cases.push_back({"processed_cancel", kAbsent, false});
  cases.push_back({"processed_cancel", "null", false});
  cases.push_back({"processed_cancel", "0", false});
  cases.push_back({"processed_cancel", R"("true")", false});
  cases.push_back({"processed_cancel", "false", true});
  return cases;
}

// The message must hold the key inside double quotes. The quotes matter: a bare id would also be
// found in a message about owner_user_id, while "id" with its quotes is not.
TEST(UserOfferFromJson, TypeRulesOfEveryKeyAndTheKeyInTheFailure) {
  for (const KeyCase& c : userOfferKeyCases()) {
    SCOPED_TRACE(c.key + " = " + (c.value ? c.value : "<absent>"));
    const json::value entry = with(kUserOffer, c.key, c.value);
    if (c.accepted) {
      EXPECT_NO_THROW(UserOffer::fromJson(entry));
      continue;
    }
    try {
      UserOffer::fromJson(entry);
      ADD_FAILURE() << "read although the key is wrong";
    } catch (const std::exception& e) {
      // Unlike the market's reader, the user's offers say which key is wrong.
      EXPECT_NE(std::string(e.what()).find("\"" + c.key + "\""), std::string::npos) << e.what();
    }
  }
}

// A key that is missing and a key of the wrong type get different texts. Null in a required key
// counts as the wrong type: owner_user_id set to null is "not an integer", not "missing".
TEST(UserOfferFromJson, ExactFailureTexts) {
  struct Case {
    std::string key;
    const char* value;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"amount", kAbsent, "\"amount\" is missing"},
      {"owner_user_id", "null", "\"owner_user_id\" is not an integer"},
      {"current_earnings", R"("2.5")", "\"current_earnings\" is not a number"},
      {"processed_cancel", "1", "\"processed_cancel\" is not a boolean"},
      {"id", "31", "\"id\" is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    try {
      UserOffer::fromJson(with(kUserOffer, c.key, c.value));
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Five optional keys are set to null and the other three are left out, so both ways of sending
// nothing meet in one offer and all eight fields must come back empty.
TEST(UserOfferFromJson, NothingWhereNothingIsAllowed) {
  json::object o = json_text::parse(kUserOffer).as_object();
  for (const char* key : {"rent_user_id", "minute_earnings", "hour_earnings", "rent_start_time", "expected_finish_time"})
    o[key] = nullptr;
  json::object bare;
  // The three keys are skipped while copying, so they are absent from the new object and not null
  // in it.
  for (const auto& member : o)
    if (member.key() != "day_earnings" && member.key() != "cancellation_time" && member.key() != "creation_time")
      bare[member.key()] = member.value();
  const UserOffer offer = UserOffer::fromJson(bare);
  EXPECT_FALSE(offer.rentUserId);
  EXPECT_FALSE(offer.minuteEarnings);
  EXPECT_FALSE(offer.hourEarnings);
  EXPECT_FALSE(offer.dayEarnings);
  EXPECT_FALSE(offer.rentStartTime);
  EXPECT_FALSE(offer.expectedFinishTime);
  EXPECT_FALSE(offer.cancellationTime);
  EXPECT_FALSE(offer.creationTime);
}

// ---- Offer grid row ----

TEST(OfferRow, CellsInOrderWithTheirKinds) {
  // The rate is sent as the integer 7, so the test can tell whether its cell is still a double at
  // the end.
  const GridRow row = OffersRepository::offerRow(Offer::fromJson(with(kOffer, "annual_rate", "7")));
  const std::vector<GridRow::Entry> expected = {
      {"offer_number", GridValue(std::int64_t{12})},
      {"id", GridValue("of-12")},
      {"type", GridValue("fixed")},
      {"amount", GridValue(std::int64_t{500})},
      {"status", GridValue("on_marketplace")},
      {"rent_time", GridValue(std::int64_t{3600})},
      {"annual_rate", GridValue(7.0)},  // a whole rate still shows as a rate, "7.0"
      {"total_earnings", GridValue(1.25)},
      {"creation_time", GridValue(std::int64_t{1714563910123})},
  };
  // An equal size is needed before the loop indexes both lists. Names and values are then compared
  // by position, so the order of the cells counts as well.
  ASSERT_EQ(row.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first.toStdString());
    EXPECT_EQ(row.entries()[i].first, expected[i].first);
    EXPECT_EQ(row.entries()[i].second, expected[i].second) << row.entries()[i].second.textForm().toStdString();
  }
  EXPECT_TRUE(row.value("annual_rate").isDouble());
}

// The cell is kept, with a null value and in its usual last place, so rows with and without a
// creation time have the same cells.
TEST(OfferRow, NoCreationTimeIsANullCell) {
  const GridRow row = OffersRepository::offerRow(Offer::fromJson(with(kOffer, "creation_time", kAbsent)));
  ASSERT_TRUE(row.contains("creation_time"));
  EXPECT_TRUE(row.value("creation_time").isNull());
  EXPECT_EQ(row.entries().back().first, "creation_time");
}

// ---- User-offer grid row ----

TEST(UserOfferRow, CellsOfAFullOffer) {
  // The time cells are local texts, so without a fixed zone the expected values would depend on
  // the machine running the test.
  ZoneScope zone("UTC");
  const GridRow row = HttpUserOffersRepository::userOfferRow(UserOffer::fromJson(with(kUserOffer, "annual_rate", "12")));
  // rent_start_time is 3600000 ms, one hour after the epoch. The duration of 90061 s is 25 hours
  // (90000 s), one minute and one second, hence "25:01:01". The list starts with the seven cells
  // whose order is checked at the end; rent_time is not among them, as here it is a text and not a
  // number of seconds.
  const std::vector<GridRow::Entry> expected = {
      {"offer_number", GridValue(std::int64_t{31})},
      {"id", GridValue("uo-31")},
      {"type", GridValue("flexible")},
      {"amount", GridValue(std::int64_t{2000})},
      {"status", GridValue("rented")},
      {"annual_rate", GridValue(12.0)},
      {"total_earnings", GridValue(3.5)},
      {"owner_user_id", GridValue(std::int64_t{77})},
      {"rent_user_id", GridValue(std::int64_t{88})},
      {"minute_earnings", GridValue(0.001)},
      {"hour_earnings", GridValue(0.06)},
      {"day_earnings", GridValue(1.44)},
      {"current_earnings", GridValue(2.5)},
      {"cancellation_fee", GridValue(0.75)},
      {"processed_cancel", GridValue(true)},
      {"creation_time", GridValue("1970-01-01 00:00:00.000")},
      {"rent_start_time", GridValue("1970-01-01 01:00:00.000")},
      {"expected_finish_time", GridValue("1970-01-01 02:00:00.000")},
      {"cancellation_time", GridValue("2024-05-01 11:45:10.123")},
      {"rent_time", GridValue("25:01:01")},
  };
  // Cells are looked up by name below. With equal sizes and every expected name found, the row
  // can't hold a cell that isn't listed.
  EXPECT_EQ(row.size(), expected.size());
  for (const auto& [field, value] : expected) {
    SCOPED_TRACE(field.toStdString());
    ASSERT_TRUE(row.contains(field));
    EXPECT_EQ(row.value(field), value) << row.value(field).textForm().toStdString();
  }
  // The row starts with the market's own cells, in the market's order.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(row.entries()[i].first, expected[i].first);
}

// Nothing takes three forms in this row: "N/A" for the renter, null for the earnings and an empty
// text for the times. Code that reads the row has to expect the form of its own field.
TEST(UserOfferRow, NothingShowsAsNotApplicableNullOrEmpty) {
  json::object o = json_text::parse(kUserOffer).as_object();
  for (const char* key : {"rent_user_id", "minute_earnings", "hour_earnings", "day_earnings", "creation_time",
                          "rent_start_time", "expected_finish_time", "cancellation_time"})
    o[key] = nullptr;
  o["processed_cancel"] = false;
  const GridRow row = HttpUserOffersRepository::userOfferRow(UserOffer::fromJson(o));
  EXPECT_EQ(row.value("rent_user_id"), GridValue("N/A"));
  for (const char* key : {"minute_earnings", "hour_earnings", "day_earnings"}) {
    SCOPED_TRACE(key);
    // contains() is checked first, because value() of a missing field could also read as null.
    ASSERT_TRUE(row.contains(key));
    EXPECT_TRUE(row.value(key).isNull());
  }
  for (const char* key : {"creation_time", "rent_start_time", "expected_finish_time", "cancellation_time"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(row.contains(key));
    EXPECT_EQ(row.value(key), GridValue(QString())) << "empty text, not null";
  }
  EXPECT_EQ(row.value("processed_cancel"), GridValue(false));
  // Earnings of zero are numbers, not nothing.
  o["minute_earnings"] = 0;
  // A renter id of 0 is a value and stays a number; "N/A" appears only where the field is null or
  // missing.
  o["rent_user_id"] = 0;
  const GridRow zeros = HttpUserOffersRepository::userOfferRow(UserOffer::fromJson(o));
  EXPECT_EQ(zeros.value("minute_earnings"), GridValue(0.0));
  EXPECT_EQ(zeros.value("rent_user_id"), GridValue(std::int64_t{0}));
}

// Hours are not carried into days: 86400 s is "24:00:00". They are padded to two digits but may
// grow past them, so 360000 s gives "100:00:00".
TEST(UserOfferRow, RentalDurationText) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "00:00:00"},       {59, "00:00:59"},        {60, "00:01:00"},          {3599, "00:59:59"},
      {3600, "01:00:00"},    {36000, "10:00:00"},     {86399, "23:59:59"},       {86400, "24:00:00"},
      {359999, "99:59:59"},  {360000, "100:00:00"},   {3600000, "1000:00:00"},   {90061, "25:01:01"},
  };
  json::object o = json_text::parse(kUserOffer).as_object();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The same object is reused and only this key is overwritten, so the duration is the one thing
    // that differs between the rows.
    o["rent_time"] = c.seconds;
    const GridRow row = HttpUserOffersRepository::userOfferRow(UserOffer::fromJson(o));
    EXPECT_EQ(row.value("rent_time"), GridValue(c.text)) << row.value("rent_time").textForm().toStdString();
  }
}

// Both ends of the 64-bit range go into all time fields and the duration at once. What the cells
// say is left open; the row must be built without an exception.
TEST(UserOfferRow, ExtremeTimesStillMakeARow) {
  json::object o = json_text::parse(kUserOffer).as_object();
  for (const std::int64_t extreme : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(extreme);
    for (const char* key : {"creation_time", "rent_start_time", "expected_finish_time", "cancellation_time", "rent_time"})
      o[key] = extreme;
    const GridRow row = HttpUserOffersRepository::userOfferRow(UserOffer::fromJson(o));
    // The same 20 cells as for an ordinary offer, so no cell is dropped because its time is out of
    // range.
    EXPECT_EQ(row.size(), 20u);
    // Eight characters is the length of "00:00:00", the shortest duration text.
    EXPECT_GE(row.value("rent_time").text().size(), 8);
  }
}

// ---- Local date-times ----

TEST(FormatDateTime, NothingIsEmpty) {
  // No time gives an empty text, which the time cells of the row pass on.
  EXPECT_EQ(HttpUserOffersRepository::formatDateTime(std::nullopt), QString());
}

// The sign in a POSIX zone is reversed, so "UTC-5:30" is five and a half hours ahead: 11:45
// becomes 17:15. One millisecond before the epoch must borrow from the second and the day, giving
// 23:59:59.999 and not a negative part. Milliseconds keep their leading zeros, as in ".007".
TEST(FormatDateTime, LocalTimeOfTheZoneInUse) {
  struct Case {
    const char* zone;  // POSIX form: "UTC-1" is one hour east of Greenwich
    std::int64_t ms;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"UTC-1", 0, "1970-01-01 01:00:00.000"},
      {"UTC", 0, "1970-01-01 00:00:00.000"},
      {"UTC+5", 0, "1969-12-31 19:00:00.000"},
      {"UTC-1", 1714563910123, "2024-05-01 12:45:10.123"},
      {"UTC", 1714563910007, "2024-05-01 11:45:10.007"},
      {"UTC-5:30", 1714563910999, "2024-05-01 17:15:10.999"},
      {"UTC", -1, "1969-12-31 23:59:59.999"},
      {"UTC", 951782400000, "2000-02-29 00:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.ms));
    // Lives for one turn of the loop, so the old zone is back before the next case sets its own.
    ZoneScope zone(c.zone);
    EXPECT_EQ(HttpUserOffersRepository::formatDateTime(c.ms), c.text);
  }
}

// The zone text sets an offset of one hour in winter and two in summer, changing on the last
// Sundays of March and October. The offset must therefore come from the date being shown and not
// from today's: 11:45 UTC on 1 May becomes 13:45, while midnight UTC on 1 January becomes 01:00.
TEST(FormatDateTime, DaylightSavingOfTheZoneCounts) {
  // Central European rules written out, so no time-zone files are needed.
  ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(HttpUserOffersRepository::formatDateTime(1714563910123), "2024-05-01 13:45:10.123");  // summer, +2
  EXPECT_EQ(HttpUserOffersRepository::formatDateTime(1704067200000), "2024-01-01 01:00:00.000");  // winter, +1
}

}  // namespace
