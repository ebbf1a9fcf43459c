/*
 * Ties each field of an order row to its name, cell kind and column look. Field numbers the
 * fields, kListing describes them at those same numbers, and kColumns picks from the listing by
 * number. Table order and display order are thus separate: Si is number 27 in the table but the
 * fourth column. A new field needs a name, an enumerator before kFieldCount and an entry at the
 * same place in kListing, plus a place in kColumns if the grid is to show it.
 */
#pragma once
// The fields of an order row: what the orders feed writes, in the order of its table, and how
// the orders grid shows each, in the order of kColumns.

#include "domain/fields/field_entry.h"

#include <QString>
#include <vector>

namespace order_fields {

// The listing keeps the addresses of these names, not copies, which lets it be constexpr although
// a QString is built at run time. Being inline, each name is one object shared by all files that
// include this header.
inline const QString kId = QStringLiteral("id");
inline const QString kRigName = QStringLiteral("rig_name");
inline const QString kWorkerLink = QStringLiteral("worker_link");
// This field and "online" get pick lists of true, false and null, so a row without a known state
// can still be matched.
inline const QString kPaused = QStringLiteral("paused");
inline const QString kOnline = QStringLiteral("online");
inline const QString kStatus = QStringLiteral("status");
// A text such as "42%", so its column is a text column and not a number one.
inline const QString kProgress = QStringLiteral("progress");
inline const QString kPrice = QStringLiteral("price");
// Here a duration text, while the server and Flash bid rows use the same name for a number.
inline const QString kMrl = QStringLiteral("mrl");
inline const QString kImage = QStringLiteral("image");
inline const QString kCurrency = QStringLiteral("currency");
inline const QString kSpend = QStringLiteral("spend");
inline const QString kCt = QStringLiteral("ct");
// The "specs_" fields hold values as the reply sends them, of any kind, even where the grid draws
// them as numbers. The prefix keeps them apart from the bare names of a server row, such as "mb"
// and "cpu".
inline const QString kSpecsMb = QStringLiteral("specs_mb");
inline const QString kSpecsCpu = QStringLiteral("specs_cpu");
inline const QString kSpecsCpus = QStringLiteral("specs_cpus");
inline const QString kSpecsRam = QStringLiteral("specs_ram");
inline const QString kSpecsDisk = QStringLiteral("specs_disk");
inline const QString kSpecsDiskSpeed = QStringLiteral("specs_disk_speed");
inline const QString kSpecsGpu = QStringLiteral("specs_gpu");
inline const QString kSpecsGpuram = QStringLiteral("specs_gpuram");
inline const QString kSpecsNetCc = QStringLiteral("specs_net_cc");
inline const QString kSpecsNetDown = QStringLiteral("specs_net_down");
inline const QString kSpecsNetUp = QStringLiteral("specs_net_up");
inline const QString kSpecsPcieRev = QStringLiteral("specs_pcie_rev");
inline const QString kSpecsPcieWidth = QStringLiteral("specs_pcie_width");
// The one number column here whose pattern is written out in the listing instead of taken from the
// shared ones.
inline const QString kSpecsBackendVersion = QStringLiteral("specs_backend_version");
inline const QString kSi = QStringLiteral("si");
inline const QString kMyPastRating = QStringLiteral("my_past_rating");

// The fields of a row, in the feed's table order.
enum Field : std::size_t { Id, RigName, WorkerLink, Paused, Online, Status, Progress, Price, Mrl, Image, Currency, Spend, Ct, SpecsMb, SpecsCpu, SpecsCpus, SpecsRam, SpecsDisk, SpecsDiskSpeed, SpecsGpu, SpecsGpuram, SpecsNetCc, SpecsNetDown, SpecsNetUp, SpecsPcieRev, SpecsPcieWidth, SpecsBackendVersion, Si, MyPastRating, kFieldCount };

namespace detail {
using K = FieldEntry::Kind;
using Ch = FieldEntry::Choices;
using namespace field_entry;
// clang-format off
inline constexpr FieldEntry kListing[kFieldCount] = {
    number(Id, kId, K::Number, "Order ID", kWhole),
    text(RigName, kRigName, K::Text, "Flashbid Hive Rig"),  // the kept worker bound to a spot order's server
    link(WorkerLink, kWorkerLink, K::Text, "Worker Link"),
    select(Paused, kPaused, K::Boolean, "Paused", Ch::TrueFalseNull, true),
    select(Online, kOnline, K::Boolean, "Online", Ch::TrueFalseNull, true),
    text(Status, kStatus, K::Text, "Status"),
    text(Progress, kProgress, K::Text, "Progress"),  // "42%"
    number(Price, kPrice, K::Number, "Price", kFine),
    text(Mrl, kMrl, K::Text, "MRL"),  // the rental length, "HH:MM:SS"
    text(Image, kImage, K::Text, "Image"),
    text(Currency, kCurrency, K::Text, "Currency"),
    number(Spend, kSpend, K::Number, "Spend", kFine),
    text(Ct, kCt, K::Text, "CT"),  // the creation time as a local date-time
    text(SpecsMb, kSpecsMb, K::AsSent, "MB"),
    text(SpecsCpu, kSpecsCpu, K::AsSent, "CPU"),
    text(SpecsCpus, kSpecsCpus, K::AsSent, "CPUs"),
    number(SpecsRam, kSpecsRam, K::AsSent, "RAM", kWhole),
    text(SpecsDisk, kSpecsDisk, K::AsSent, "Disk"),
    number(SpecsDiskSpeed, kSpecsDiskSpeed, K::AsSent, "Disk speed", kWhole),
    text(SpecsGpu, kSpecsGpu, K::AsSent, "GPU"),
    number(SpecsGpuram, kSpecsGpuram, K::AsSent, "GPU RAM", kWhole),
    text(SpecsNetCc, kSpecsNetCc, K::AsSent, "CC"),
    number(SpecsNetDown, kSpecsNetDown, K::AsSent, "Net down", kWhole),
    number(SpecsNetUp, kSpecsNetUp, K::AsSent, "Net up", kWhole),
    number(SpecsPcieRev, kSpecsPcieRev, K::AsSent, "PCIe rev", kWhole),
    number(SpecsPcieWidth, kSpecsPcieWidth, K::AsSent, "PCIe width", kWhole),
    number(SpecsBackendVersion, kSpecsBackendVersion, K::AsSent, "Backend version", "#.##"),
    number(Si, kSi, K::Number, "Sever ID", kWhole),
    number(MyPastRating, kMyPastRating, K::Number, "My Past Rating", kWhole),  // null without one
};
// clang-format on
}  // namespace detail
using detail::kListing;
// Fails to compile when an entry is out of place, for example with Paused and Online swapped in
// only one of the two lists. A forgotten last entry is caught too: it would be filled with zeros,
// and its at of 0 differs from its index 28.
static_assert(field_entry::inPlace(kListing));

// The orders grid's columns, in display order.
inline constexpr Field kColumns[] = {Id, RigName, WorkerLink, Si, Paused, Status, Online, Price, Progress, Mrl, Image, Currency, Spend, Ct, MyPastRating, SpecsMb, SpecsCpu, SpecsCpus, SpecsRam, SpecsDisk, SpecsDiskSpeed, SpecsGpu, SpecsGpuram, SpecsNetCc, SpecsNetDown, SpecsNetUp, SpecsPcieRev, SpecsPcieWidth, SpecsBackendVersion};

// The names of the fields, in table order.
const std::vector<QString>& names();

}  // namespace order_fields
