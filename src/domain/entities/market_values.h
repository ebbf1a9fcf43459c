#pragma once
// Small values of the marketplace feeds.

#include <QHash>
#include <QString>

// The two coins the marketplace takes, as it names them.
namespace currencies {
inline const QString kBitcoin = QStringLiteral("bitcoin");
inline const QString kOrmix = QStringLiteral("ORMIX-Blockchain");
}  // namespace currencies

// USD prices of bitcoin and of the marketplace coin.
struct Prices {
  double btcUsd = 0.0;
  double ormixUsd = 0.0;
};

// Wallet balances in bitcoin and in the marketplace coin.
struct Balances {
  double btcBalance = 0.0;
  double ormixBalance = 0.0;
};

// The coin a device would mine and its revenue per 24 hours in USD, for one device.
struct DeviceHashrate {
  QString ticker;
  double revenueUsd24 = 0.0;
};
using GpuHashrate = DeviceHashrate;
using CpuHashrate = DeviceHashrate;

struct HashrateData {
  QHash<QString, GpuHashrate> gpuHashrates;  // by formatGpuName of the device name
  QHash<QString, CpuHashrate> cpuHashrates;  // by the device name lower-cased
};
