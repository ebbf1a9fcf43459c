#pragma once
// Decimal patterns of the grid's number columns ("#,###", "#,###.##", "#.##", ...).
// Part of the text-forms module: every number-to-text rule of the program lives there.

#include <QString>

namespace text_forms {

class NumberPattern {
 public:
  // "#,###.##": "," in the whole part turns grouping on; each "#" or "0" after "." is one
  // decimal shown at most. An empty pattern means whole numbers without grouping.
  explicit NumberPattern(const QString& pattern = QStringLiteral("#,###"));

  const QString& text() const { return text_; }
  int decimals() const { return decimals_; }
  bool grouping() const { return grouping_; }

  // The last shown decimal rounded half away from zero (on the shortest decimal form of the
  // value, so 1.005 rounds like the written 1.005), trailing zeros and a bare point dropped,
  // "0" before the point below 1, "-" for negatives. Non-finite values and -0 show as "0".
  QString format(double value) const;

  // The value's display form read back as a number: the value rounded to the shown decimals.
  double normalise(double value) const;

  // The normalised value without grouping: "1234567.89", "2", "-0.5". This is the text form
  // of the number a reader of the row gets.
  QString plainText(double value) const;

 private:
  struct Digits {
    char text[480];  // whole digits, then decimals
    int wholeStart = 0;
    int wholeLength = 0;
    int fractionLength = 0;  // trailing zeros dropped
    bool negative = false;
  };
  // Digits of |value| rounded to decimals_.
  void roundedDigits(double value, Digits& digits) const;

  QString text_;
  int decimals_ = 0;
  bool grouping_ = true;
};

}  // namespace text_forms
