/*
 * Reads a count out of a description with one of two patterns, digits before or after an "x". Both
 * go through one helper, which falls back to 1.
 */
#include "domain/rules/gpu_count.h"

#include <QRegularExpression>

namespace utils {

namespace {

int countOf(const QRegularExpression& pattern, const QString& description) {
  const QRegularExpressionMatch match = pattern.match(description);
  if (!match.hasMatch()) return 1;
  bool fits = false;
  // toInt clears the flag when the digits exceed an int: "99999999999x" gives 1.
  const int count = match.captured(1).toInt(&fits);
  return fits ? count : 1;
}

}  // namespace

int extractCountX(const QString& description) {
  static const QRegularExpression countX(QStringLiteral("(\\d+)x"));
  return countOf(countX, description);
}

int extractCount(const QString& description) {
  static const QRegularExpression xCount(QStringLiteral("x(\\d+)"));
  return countOf(xCount, description);
}

}  // namespace utils
