/*
 * Turns the cells of one server row into a scatter point, or into nothing when a cell the point
 * depends on is absent or unusable.
 */
#include "domain/plots/rig_points.h"

#include <cmath>

namespace rig_points {

int gpuCount(const GridValue& gpuList) {
  const QString& text = gpuList.text();
  if (text.trimmed().isEmpty()) return 0;
  // Separators plus one: "A, B, C" holds two of them and gives 3.
  return static_cast<int>(text.count(QStringLiteral(", "))) + 1;
}

std::optional<QPointF> point(const Cells& cells) {
  if (cells.gpuCoin.isNull() || cells.price.isNull()) return std::nullopt;
  const std::optional<double> price = cells.pricePerGpu.isNumber() ? cells.pricePerGpu.asNumber() : std::nullopt;
  const std::optional<double> revenue = cells.gpuRevenue.isNumber() ? cells.gpuRevenue.asNumber() : std::nullopt;
  if (!price || !revenue || !std::isfinite(*price) || !std::isfinite(*revenue)) return std::nullopt;
  // Keeps the division below from running with zero.
  if (cells.gpus <= 0) return std::nullopt;
  return QPointF(*price, *revenue / cells.gpus);
}

}  // namespace rig_points
