#include "infrastructure/repositories/rent_repository.h"

#include <QRegularExpression>
#include <QStringList>

// The rules that turn device names into the keys of the mining estimates. Kept apart from the
// requests, so everything that reads servers replies can use them without the network.

QString RentRepository::formatGpuName(const QString& name) {
  static const QRegularExpression leadingCount(QStringLiteral("^\\d+x\\s*"));
  static const QRegularExpression geforce(QStringLiteral("\\bgeforce\\b"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  QString text = name.toLower();
  text.replace(leadingCount, QString());
  text.replace(geforce, QString());
  text = text.trimmed();
  if (!text.contains(QLatin1String("nvidia"))) text.prepend(QStringLiteral("nvidia "));
  text.replace(spaces, QStringLiteral(" "));
  return text.trimmed();
}

QString RentRepository::formatCpuName(const QString& name) {
  static const QRegularExpression marks(QStringLiteral("(\\(R\\)|@\\s*\\d+\\.\\d+GHz)"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  QString text = name;
  text.replace(marks, QString());
  QStringList words;
  for (const QString& word : text.trimmed().split(spaces, Qt::SkipEmptyParts))
    if (word.toLower() != QLatin1String("cpu")) words << word;
  return words.join(QLatin1Char(' ')).toLower();
}
