#pragma once
// The fields of a server row: what the servers feed writes, in the order of its table, and how
// the servers grid shows each. The feed writes every field of the listing; the grid shows them
// in the order of kColumns.

#include "domain/fields/field_entry.h"

#include <QString>
#include <vector>

namespace server_fields {

inline const QString kRigId = QStringLiteral("rig_id");
inline const QString kMyServer = QStringLiteral("my_server");
inline const QString kOwnerId = QStringLiteral("owner_id");
inline const QString kMrl = QStringLiteral("mrl");
inline const QString kGpuCoin = QStringLiteral("gpu_coin");
inline const QString kGpuCoinRevenue = QStringLiteral("gpu_coin_revenue");
inline const QString kCpuCoin = QStringLiteral("cpu_coin");
inline const QString kCpuCoinRevenue = QStringLiteral("cpu_coin_revenue");
inline const QString kMining = QStringLiteral("mining");
inline const QString kOnDemandOrmix = QStringLiteral("on_demand_ormix");
inline const QString kOnDemandOrmixUsd = QStringLiteral("on_demand_ormix_usd");
inline const QString kOnDemandOrmixUsdGpu = QStringLiteral("on_demand_ormix_usd_gpu");
inline const QString kSpotOrmix = QStringLiteral("spot_ormix");
inline const QString kSpotOrmixUsd = QStringLiteral("spot_ormix_usd");
inline const QString kSpotOrmixUsdGpu = QStringLiteral("spot_ormix_usd_gpu");
inline const QString kRented = QStringLiteral("rented");
inline const QString kMb = QStringLiteral("mb");
inline const QString kCpu = QStringLiteral("cpu");
inline const QString kCpus = QStringLiteral("cpus");
inline const QString kRam = QStringLiteral("ram");
inline const QString kDisk = QStringLiteral("disk");
inline const QString kDiskSpeed = QStringLiteral("disk_speed");
inline const QString kGpu = QStringLiteral("gpu");
inline const QString kGpuram = QStringLiteral("gpuram");
inline const QString kNetCc = QStringLiteral("net_cc");
inline const QString kNetDown = QStringLiteral("net_down");
inline const QString kNetUp = QStringLiteral("net_up");
inline const QString kPcieRev = QStringLiteral("pcie_rev");
inline const QString kPcieWidth = QStringLiteral("pcie_width");
inline const QString kRatingAvg = QStringLiteral("rating_avg");
inline const QString kRatingCnt = QStringLiteral("rating_cnt");
inline const QString kReliability = QStringLiteral("reliability");
inline const QString kGpuArray = QStringLiteral("gpu_array");
inline const QString kAllowedBtc = QStringLiteral("allowed_btc");
inline const QString kAllowedOrmix = QStringLiteral("allowed_ormix");
inline const QString kBackendVersion = QStringLiteral("backend_version");
inline const QString kCudaVersion = QStringLiteral("cuda_version");
inline const QString kXfs = QStringLiteral("xfs");
inline const QString kStockOc = QStringLiteral("stock_oc");
inline const QString kOc = QStringLiteral("oc");
inline const QString kPl = QStringLiteral("pl");
inline const QString kStockPl = QStringLiteral("stock_pl");
inline const QString kMainline = QStringLiteral("mainline");

// Not carried by the servers feed: the marketplace lists servers' prices in Ormix only. A row
// therefore has no bitcoin spot minimum (a bid in bitcoin is held to 0) and no bitcoin on-demand
// price (an on-demand order in bitcoin goes without "required_price"). A row made elsewhere
// may still carry the minimum, and it is then honoured.
inline const QString kSpotBtc = QStringLiteral("spot_btc");

// The fields of a row, in the feed's table order.
enum Field : std::size_t {
  RigId, MyServer, OwnerId, Mrl, GpuCoin, GpuCoinRevenue, CpuCoin, CpuCoinRevenue, Mining, OnDemand, OnDemandUsd,
  OnDemandUsdGpu, Spot, SpotUsd, SpotUsdGpu, Rented, Mb, Cpu, Cpus, Ram, Disk, DiskSpeed, Gpu, Gpuram, NetCc, NetDown,
  NetUp, PcieRev, PcieWidth, RatingAvg, RatingCnt, Reliability, GpuArray, AllowedBtc, AllowedOrmix, BackendVersion,
  CudaVersion, Xfs, StockOc, Oc, Pl, StockPl, Mainline, kFieldCount
};

namespace detail {
using K = FieldEntry::Kind;
using Ch = FieldEntry::Choices;
using namespace field_entry;
// clang-format off
inline constexpr FieldEntry kListing[kFieldCount] = {
    number(RigId, kRigId, K::AsSent, "Rig ID", kWhole),  // "error" on an error row
    text(MyServer, kMyServer, K::Boolean, "My"),
    number(OwnerId, kOwnerId, K::AsSent, "Owner ID", kWhole),
    number(Mrl, kMrl, K::AsSent, "MRL", kWhole),
    text(GpuCoin, kGpuCoin, K::Text, "GPU Coin"),
    number(GpuCoinRevenue, kGpuCoinRevenue, K::Number, "GPU Coin Revenue $", kCents),
    text(CpuCoin, kCpuCoin, K::Text, "CPU Coin"),
    number(CpuCoinRevenue, kCpuCoinRevenue, K::Number, "CPU Coin Revenue $", kCents),
    select(Mining, kMining, K::Text, "Mining profitability", Ch::TrueFalse, true),
    number(OnDemand, kOnDemandOrmix, K::AsSent, "On demand - Ormix", kCents),
    number(OnDemandUsd, kOnDemandOrmixUsd, K::Number, "On demand - Ormix -> $", kCents),
    number(OnDemandUsdGpu, kOnDemandOrmixUsdGpu, K::Number, "On demand - Ormix -> $ per GPU", kCents),
    number(Spot, kSpotOrmix, K::AsSent, "Spot - Ormix", kCents),
    number(SpotUsd, kSpotOrmixUsd, K::Number, "Spot - Ormix -> $", kCents),
    number(SpotUsdGpu, kSpotOrmixUsdGpu, K::Number, "Spot - Ormix -> $ per GPU", kCents),
    select(Rented, kRented, K::Text, "Rented", Ch::TrueFalse, false),  // the value's text form
    text(Mb, kMb, K::AsSent, "MB"),
    text(Cpu, kCpu, K::AsSent, "CPU"),
    text(Cpus, kCpus, K::AsSent, "CPUs"),
    number(Ram, kRam, K::AsSent, "RAM", kWhole),
    text(Disk, kDisk, K::AsSent, "Disk"),
    number(DiskSpeed, kDiskSpeed, K::AsSent, "Disk speed", kWhole),
    text(Gpu, kGpu, K::AsSent, "GPU"),
    number(Gpuram, kGpuram, K::AsSent, "gpuram", kWhole),
    text(NetCc, kNetCc, K::AsSent, "NET cc"),
    number(NetDown, kNetDown, K::AsSent, "NET down", kWhole),
    number(NetUp, kNetUp, K::AsSent, "NET up", kWhole),
    number(PcieRev, kPcieRev, K::AsSent, "PCIe rev", kWhole),
    number(PcieWidth, kPcieWidth, K::AsSent, "PCIe width", kWhole),
    number(RatingAvg, kRatingAvg, K::AsSent, "Rating avg", kWhole),
    number(RatingCnt, kRatingCnt, K::AsSent, "Rating count", kWhole),
    number(Reliability, kReliability, K::AsSent, "Reliability", kWhole),
    text(GpuArray, kGpuArray, K::Text, "GPU list"),  // the entries' text forms joined with ", "
    data(AllowedBtc, kAllowedBtc, K::Boolean),       // "bitcoin" among the allowed coins
    data(AllowedOrmix, kAllowedOrmix, K::Boolean),   // "ORMIX-Blockchain" among them
    number(BackendVersion, kBackendVersion, K::AsSent, "BE version", kWhole),
    number(CudaVersion, kCudaVersion, K::AsSent, "CUDA version", kCents),
    number(Xfs, kXfs, K::AsSent, "XFS", kWhole),
    text(StockOc, kStockOc, K::AsSent, "Stock OC"),
    select(Oc, kOc, K::AsSent, "OC", Ch::TrueFalseNull, true),
    text(Pl, kPl, K::Text, "PL"),
    text(StockPl, kStockPl, K::Text, "Stock PL"),
    select(Mainline, kMainline, K::Text, "Mainline", Ch::TrueFalseNull, false),
};
// clang-format on
}  // namespace detail
using detail::kListing;
static_assert(field_entry::inPlace(kListing));

// The servers grid's columns, in display order.
inline constexpr Field kColumns[] = {
    RigId,    Rented,      Mining,    OwnerId,    GpuCoin,        GpuCoinRevenue, CpuCoin,  CpuCoinRevenue, OnDemand,
    OnDemandUsd, OnDemandUsdGpu, Spot, SpotUsd,   SpotUsdGpu,     Mb,             Cpu,      Cpus,           Ram,
    Disk,     DiskSpeed,   Gpu,       GpuArray,   Gpuram,         NetCc,          NetDown,  NetUp,          BackendVersion,
    CudaVersion, PcieRev,  PcieWidth, Xfs,        StockOc,        Mainline,       Oc,       Pl,             StockPl,
    RatingAvg, RatingCnt,  Reliability, Mrl,      MyServer};

// The names of the fields, in table order.
const std::vector<QString>& names();

}  // namespace server_fields
