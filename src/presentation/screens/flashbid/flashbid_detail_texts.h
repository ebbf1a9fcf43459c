#pragma once
// Reading a spot-auction row's bids and GPU texts back into the values its two detail dialogs
// show. The texts are the feed's fixed forms; anything else gives what can be found in it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace flashbid_detail_texts {

// Every "key: value" of a bids text, the value running to the next "|" or ")"; a later key
// replaces an earlier one. Several bids therefore give one set of values: "ID" of the first,
// the rest of the last.
QHash<QString, QString> parseBidsString(const QString& text);

struct GpuParameters {
  QString model;
  QStringList pl, memLock, coreLock, memOffset, coreOffset;
};

// One entry per GPU of an "oc" text ("[model: pl: [..] | memLock: [..] ..., ...]").
std::vector<GpuParameters> parseGpuData(const QString& text);

// The bids table: the headings, then the values ("N/A" where a key is missing).
std::vector<QStringList> bidTable(const QHash<QString, QString>& bid);

// The GPU table: "Parameter" and "GPU n" headings, then one row per parameter.
std::vector<QStringList> gpuTable(const std::vector<GpuParameters>& gpus);

}  // namespace flashbid_detail_texts
