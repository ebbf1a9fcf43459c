/*
 * Finds a count in free text with one regular expression.
 */
#include "infrastructure/services/utils/gpu_count.h"

#include <QRegularExpression>

namespace utils {

int extractCountX(const QString& description) {
  static const QRegularExpression countX(QStringLiteral("(\\d+)x"));
  const QRegularExpressionMatch match = countX.match(description);
  if (!match.hasMatch()) return 1;
  bool fits = false;
  const int count = match.captured(1).toInt(&fits);
  // "99999999999x" overflows int and gives 1; "0x" gives 0.
  return fits ? count : 1;
}

}  // namespace utils
