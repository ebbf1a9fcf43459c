#pragma once
// The fields of a Flash bid row, one per server open in the spot auction: what the snapshot
// feed writes, in the order of its table, and how the Flash bid grid shows each, in the order
// of kColumns. An error row (a server without GPUs) has only "rig_id" and "gpus".

#include "domain/fields/field_entry.h"

#include <QString>
#include <vector>

namespace flashbid_fields {

inline const QString kRigId = QStringLiteral("rig_id");
inline const QString kBids = QStringLiteral("bids");
inline const QString kCpu = QStringLiteral("cpu");
inline const QString kCores = QStringLiteral("cores");
inline const QString kThreads = QStringLiteral("threads");
inline const QString kRam = QStringLiteral("ram");
inline const QString kGpus = QStringLiteral("gpus");
inline const QString kOc = QStringLiteral("oc");
inline const QString kCuda = QStringLiteral("cuda");
inline const QString kMrl = QStringLiteral("mrl");
inline const QString kCc = QStringLiteral("cc");
inline const QString kHost = QStringLiteral("host");
inline const QString kReliability = QStringLiteral("reliability");
inline const QString kMinBid = QStringLiteral("min_bid");
inline const QString kEnergyPrice = QStringLiteral("energy_price");
inline const QString kCurBid = QStringLiteral("cur_bid");

// The fields of a row, in the feed's table order.
enum Field : std::size_t { RigId, Bids, Cpu, Cores, Threads, Ram, Gpus, Oc, Cuda, Mrl, Cc, Host, Reliability, MinBid, EnergyPrice, CurBid, kFieldCount };

namespace detail {
using K = FieldEntry::Kind;
using Ch = FieldEntry::Choices;
using namespace field_entry;
// clang-format off
inline constexpr FieldEntry kListing[kFieldCount] = {
    number(RigId, kRigId, K::Number, "Rig ID", kWhole),  // the id's text unless plain digits; "error" on an error row
    text(Bids, kBids, K::Text, "Bids"),  // the active bids
    text(Cpu, kCpu, K::Text, "CPU"),
    number(Cores, kCores, K::Number, "Cores", kWhole),
    number(Threads, kThreads, K::Number, "Threads", kWhole),
    number(Ram, kRam, K::Number, "RAM", kFour),
    text(Gpus, kGpus, K::Text, "GPUs"),  // "x" + count + " " + the first model; the cause on an error row
    text(Oc, kOc, K::Text, "OC"),  // the GPUs' settings
    number(Cuda, kCuda, K::Number, "CUDA", "#,###.#"),
    number(Mrl, kMrl, K::Number, "Max rent time", kWhole),
    text(Cc, kCc, K::Text, "CC"),
    number(Host, kHost, K::Number, "Host", kWhole),
    number(Reliability, kReliability, K::Number, "Reliability", kFour),
    number(MinBid, kMinBid, K::Number, "Min bid", kFine),
    number(EnergyPrice, kEnergyPrice, K::Number, "Energy price", kFine),
    number(CurBid, kCurBid, K::Number, "Current bid", kFine),  // the first active bid's price, 0 without one
};
// clang-format on
}  // namespace detail
using detail::kListing;
static_assert(field_entry::inPlace(kListing));

// The Flash bid grid's columns, in display order.
inline constexpr Field kColumns[] = {RigId, MinBid, CurBid, Bids, Gpus, Oc, Cpu, Cores, Threads, Ram, Cuda, Mrl, Cc, Host, Reliability, EnergyPrice};

// The names of the fields, in table order.
const std::vector<QString>& names();

}  // namespace flashbid_fields
