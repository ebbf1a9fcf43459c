/*
 * Builds the password by rejection sampling: random 32-bit words are cut into bytes, bytes that
 * would favour some characters are dropped, and the others index the alphabet. Words are drawn
 * afresh until 18 characters are there.
 */
#include "domain/rules/password.h"

#include <QRandomGenerator>
#include <array>

namespace utils {

QString generatePassword() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The array also holds the terminating zero, which must not be drawn.
  constexpr unsigned kSize = sizeof kAlphabet - 1;  // 62
  // Bytes from 248 up are drawn again: 248 = 4 × 62, so every character is equally likely.
  constexpr unsigned kLimit = 256 / kSize * kSize;
  QRandomGenerator* source = QRandomGenerator::system();
  QString out;
  out.reserve(18);
  std::array<quint32, 8> words{};
  while (out.size() < 18) {
    source->fillRange(words.data(), words.size());
    for (quint32 word : words) {
      for (int shift = 0; shift < 32 && out.size() < 18; shift += 8) {
        const unsigned byte = (word >> shift) & 0xFF;
        if (byte < kLimit) out += QLatin1Char(kAlphabet[byte % kSize]);
      }
    }
  }
  return out;
}

}  // namespace utils
