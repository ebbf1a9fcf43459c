#pragma once
// The price/revenue scatter's points: for each server row, the on-demand USD price per GPU
// against the GPU mining revenue per GPU, both per day as the servers feed gives them.

#include "domain/entities/grid_value.h"
#include "domain/fields/server_fields.h"

#include <QPointF>
#include <QString>
#include <optional>

namespace rig_points {

// The cells of one server row that its point is made of.
struct Cells {
  GridValue price;        // on-demand price as sent: absent when the server has none
  GridValue pricePerGpu;  // on-demand price per GPU in USD (0 when there is no price)
  GridValue gpuRevenue;   // mining revenue of all the server's GPUs together
  GridValue gpuCoin;      // absent when no estimate matched the GPU model
  int gpus = 0;           // gpuCount of the row's GPU list
};

// Entries of a GPU list text; 0 for an empty or absent one.
int gpuCount(const GridValue& gpuList);

// x: price per GPU, y: revenue per GPU. Nothing when the server has no on-demand price (its
// price per GPU reads 0, which would place it as free), when the price or revenue is missing or
// not a finite number, when no estimate matched (the revenue is unknown, not zero), or when the
// server lists no GPU (its price per GPU is not a number one can place).
std::optional<QPointF> point(const Cells& cells);

}  // namespace rig_points
