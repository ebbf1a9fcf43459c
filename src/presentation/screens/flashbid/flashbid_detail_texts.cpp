/*
 * Turns the feed's bids and GPU texts into plain values and those values into table rows for the
 * detail dialogs. Each text passes through two steps: a parser pulls out what its patterns match
 * and skips the rest, then a table builder lays the result out with the heading row first. The
 * functions share no state, so each step can be used alone.
 */
#include "presentation/screens/flashbid/flashbid_detail_texts.h"

#include <QRegularExpression>

namespace flashbid_detail_texts {

QHash<QString, QString> parseBidsString(const QString& text) {
  // The value stops before "|" or ")", so "(ID: 5 | Owner: 7)" gives ID "5" and Owner "7" once
  // trimmed.
  static const QRegularExpression pair(QStringLiteral(R"((\w+):\s*([^|)]+))"));
  QHash<QString, QString> values;
  for (auto it = pair.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    values.insert(m.captured(1), m.captured(2).trimmed());
  }
  return values;
}

std::vector<GpuParameters> parseGpuData(const QString& text) {
  // Splits only at a comma right after "]", the one that ends a GPU. The commas inside "[100,
  // 200]" follow a digit and stay. The lookbehind takes no text, so the piece keeps its "]".
  static const QRegularExpression gpuBreak(QStringLiteral(R"((?<=\]),)"));
  static const QRegularExpression model(QStringLiteral(R"(([^\[]+?)\s*:)"));
  // Needs at least one character between the brackets, so "pl: []" does not match and leaves the
  // list empty.
  static const QRegularExpression list(QStringLiteral(R"((\w+):\s*\[([^\]]+)\])"));
  const QString trimmed = text.trimmed();
  std::vector<GpuParameters> gpus;
  if (trimmed.size() < 2) return gpus;
  // Drops the outer brackets by position, without checking what the two characters are.
  const QString inner = trimmed.mid(1, trimmed.size() - 2);
  for (const QString& piece : inner.split(gpuBreak)) {
    GpuParameters gpu;
    const QRegularExpressionMatch name = model.match(piece);
    if (name.hasMatch()) gpu.model = name.captured(1).trimmed();
    for (auto it = list.globalMatch(piece); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      QStringList items = m.captured(2).trimmed().split(QLatin1Char(','));
      for (QString& item : items) item = item.trimmed();
      const QString key = m.captured(1).trimmed();
      if (key == QLatin1String("pl")) gpu.pl = items;
      else if (key == QLatin1String("memLock")) gpu.memLock = items;
      else if (key == QLatin1String("coreLock")) gpu.coreLock = items;
      else if (key == QLatin1String("memOffset")) gpu.memOffset = items;
      else if (key == QLatin1String("coreOffset")) gpu.coreOffset = items;
    }
    gpus.push_back(std::move(gpu));
  }
  return gpus;
}

std::vector<QStringList> bidTable(const QHash<QString, QString>& bid) {
  const QStringList keys = {QStringLiteral("ID"), QStringLiteral("Owner"), QStringLiteral("Active"), QStringLiteral("Price"),
                            QStringLiteral("PL")};
  QStringList values;
  for (const QString& key : keys) values << bid.value(key, QStringLiteral("N/A"));
  return {keys, values};
}

std::vector<QStringList> gpuTable(const std::vector<GpuParameters>& gpus) {
  const auto listText = [](const QStringList& items) { return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']'); };
  struct Parameter {
    const char* label;
    // A pointer to member lets one loop build the row of each list.
    QStringList GpuParameters::*list;
  };
  const Parameter parameters[] = {{"Power Limit (W)", &GpuParameters::pl},
                                  {"Memory Lock (MHz)", &GpuParameters::memLock},
                                  {"Core Lock (MHz)", &GpuParameters::coreLock},
                                  {"Memory Offset (MHz)", &GpuParameters::memOffset},
                                  {"Core Offset (MHz)", &GpuParameters::coreOffset}};
  std::vector<QStringList> rows;
  QStringList heading{QStringLiteral("Parameter")};
  QStringList models{QStringLiteral("Model")};
  for (std::size_t g = 0; g < gpus.size(); ++g) {
    heading << QStringLiteral("GPU %1").arg(g + 1);
    models << gpus[g].model;
  }
  rows.push_back(heading);
  rows.push_back(models);
  for (const Parameter& p : parameters) {
    QStringList row{QString::fromLatin1(p.label)};
    // One cell per GPU keeps the rows as long as the heading; an empty list shows as "[]".
    for (const GpuParameters& gpu : gpus) row << listText(gpu.*(p.list));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace flashbid_detail_texts
