#pragma once
// The fields of the lending grids' rows: the market's offers and the user's own. Both kinds of
// row share names; a user's row has more fields, some in other forms (its times are texts).

#include "domain/fields/field_entry.h"

#include <QString>
#include <vector>

namespace offer_fields {

inline const QString kOfferNumber = QStringLiteral("offer_number");
inline const QString kId = QStringLiteral("id");
inline const QString kType = QStringLiteral("type");
inline const QString kAmount = QStringLiteral("amount");
inline const QString kStatus = QStringLiteral("status");
inline const QString kRentTime = QStringLiteral("rent_time");
inline const QString kAnnualRate = QStringLiteral("annual_rate");
inline const QString kTotalEarnings = QStringLiteral("total_earnings");
inline const QString kCreationTime = QStringLiteral("creation_time");
inline const QString kOwnerUserId = QStringLiteral("owner_user_id");
inline const QString kRentUserId = QStringLiteral("rent_user_id");
inline const QString kMinuteEarnings = QStringLiteral("minute_earnings");
inline const QString kHourEarnings = QStringLiteral("hour_earnings");
inline const QString kDayEarnings = QStringLiteral("day_earnings");
inline const QString kCurrentEarnings = QStringLiteral("current_earnings");
inline const QString kCancellationFee = QStringLiteral("cancellation_fee");
inline const QString kProcessedCancel = QStringLiteral("processed_cancel");
inline const QString kRentStartTime = QStringLiteral("rent_start_time");
inline const QString kExpectedFinishTime = QStringLiteral("expected_finish_time");
inline const QString kCancellationTime = QStringLiteral("cancellation_time");

// A market offer's row, in row order, which is also the market grid's column order.
enum MarketField : std::size_t {
  MOfferNumber, MId, MType, MAmount, MStatus, MRentTime, MAnnualRate, MTotalEarnings, MCreationTime, kMarketFieldCount
};

// A user's offer's row, in row order.
enum UserField : std::size_t {
  UOfferNumber, UId, UType, UAmount, UStatus, UAnnualRate, UTotalEarnings, UOwnerUserId, URentUserId, UMinuteEarnings,
  UHourEarnings, UDayEarnings, UCurrentEarnings, UCancellationFee, UProcessedCancel, UCreationTime, URentStartTime,
  URentTime, UExpectedFinishTime, UCancellationTime, kUserFieldCount
};

namespace detail {
using K = FieldEntry::Kind;
using namespace field_entry;
// "Rent Time" and "Creation Time" are text columns in both grids: a market row holds seconds and
// milliseconds, shown as plain integers; a user's row the duration and date-time texts.
// clang-format off
inline constexpr FieldEntry kMarketListing[kMarketFieldCount] = {
    number(MOfferNumber, kOfferNumber, K::Number, "Offer Number", kWhole),
    text(MId, kId, K::Text, "ID"),
    text(MType, kType, K::Text, "Type"),
    number(MAmount, kAmount, K::Number, "Amount", kWhole),
    text(MStatus, kStatus, K::Text, "Status"),
    text(MRentTime, kRentTime, K::Number, "Rent Time"),
    number(MAnnualRate, kAnnualRate, K::Number, "Annual Rate", kFine),
    number(MTotalEarnings, kTotalEarnings, K::Number, "Total Earnings", kFine),
    text(MCreationTime, kCreationTime, K::Number, "Creation Time"),  // null when not sent
};
inline constexpr FieldEntry kUserListing[kUserFieldCount] = {
    number(UOfferNumber, kOfferNumber, K::Number, "Offer Number", kWhole),
    text(UId, kId, K::Text, "ID"),
    text(UType, kType, K::Text, "Type"),
    number(UAmount, kAmount, K::Number, "Amount", kWhole),
    text(UStatus, kStatus, K::Text, "Status"),
    number(UAnnualRate, kAnnualRate, K::Number, "Annual Rate", kFine),
    number(UTotalEarnings, kTotalEarnings, K::Number, "Total Earnings", kFine),
    number(UOwnerUserId, kOwnerUserId, K::Number, "Owner User ID", kWhole),
    // A row without renter holds "N/A" here, which a number column shows as 0.
    number(URentUserId, kRentUserId, K::Number, "Rent User ID", kWhole),
    data(UMinuteEarnings, kMinuteEarnings, K::Number),  // null when not sent
    data(UHourEarnings, kHourEarnings, K::Number),
    data(UDayEarnings, kDayEarnings, K::Number),
    number(UCurrentEarnings, kCurrentEarnings, K::Number, "Current Earnings", kFine),
    number(UCancellationFee, kCancellationFee, K::Number, "Cancellation Fee", kFine),
    text(UProcessedCancel, kProcessedCancel, K::AsSent, "Processed Cancel"),
    text(UCreationTime, kCreationTime, K::Text, "Creation Time"),  // local date-times, "" when not sent
    text(URentStartTime, kRentStartTime, K::Text, "Rent Start Time"),
    text(URentTime, kRentTime, K::Text, "Rent Time"),  // "HH:MM:SS", hours unbounded
    text(UExpectedFinishTime, kExpectedFinishTime, K::Text, "Expected Finish Time"),
    text(UCancellationTime, kCancellationTime, K::Text, "Cancellation time"),
};
// clang-format on
}  // namespace detail
using detail::kMarketListing;
using detail::kUserListing;
static_assert(field_entry::inPlace(kMarketListing));
static_assert(field_entry::inPlace(kUserListing));

// The market grid's columns, in display order: every field of a market row.
inline constexpr MarketField kMarketColumns[] = {MOfferNumber, MId,         MType,          MAmount,      MStatus,
                                                 MRentTime,    MAnnualRate, MTotalEarnings, MCreationTime};
// The user's offers' grid: the market's columns, then these.
inline constexpr UserField kUserOnlyColumns[] = {UOwnerUserId,     URentUserId,      UCurrentEarnings,    URentStartTime,
                                                 UCancellationFee, UProcessedCancel, UExpectedFinishTime, UCancellationTime};

}  // namespace offer_fields
