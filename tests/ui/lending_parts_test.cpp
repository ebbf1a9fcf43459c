// The lending tab's small parts on their own: the page switcher, which rows each lower tab keeps,
// and the plain number texts of the lease question.

#include "presentation/components/pagination_controls.h"
#include "presentation/screens/marlo/rent_coins_dialog.h"
#include "presentation/screens/marlo/user_offers_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(PaginationControlsTest, ArrowsAreEnabledOnlyWhereThereIsAPageToGoTo) {
  struct Case {
    int current, pages;
    const char* label;
    bool back, forward;
  };
  for (const Case& c : std::vector<Case>{{1, 0, "Page 1 of 0", false, false},
                                         {1, 1, "Page 1 of 1", false, false},
                                         {1, 3, "Page 1 of 3", false, true},
                                         {2, 3, "Page 2 of 3", true, true},
                                         {3, 3, "Page 3 of 3", true, false}}) {
    std::vector<int> asked;
    PaginationControls controls(c.current, c.pages, [&](int page) { asked.push_back(page); });
    controls.show();
    EXPECT_EQ(controls.pageLabel()->text(), c.label);
    EXPECT_EQ(controls.backButton()->isEnabled(), c.back) << c.label;
    EXPECT_EQ(controls.forwardButton()->isEnabled(), c.forward) << c.label;
    // A click on a disabled button does nothing in Qt, so both arrows are pressed in each case and
    // a dead one must leave no entry. The callback just records the page, so the second click
    // still counts from c.current: page 2 of 3 asks for 1 and then 3, page 1 of 3 for 2 alone, a
    // single page for nothing.
    QTest::mouseClick(controls.backButton(), Qt::LeftButton);
    QTest::mouseClick(controls.forwardButton(), Qt::LeftButton);
    std::vector<int> expected;
    if (c.back) expected.push_back(c.current - 1);
    if (c.forward) expected.push_back(c.current + 1);
    EXPECT_EQ(asked, expected) << c.label;
  }
}

TEST(PaginationControlsTest, PagesOfATotalWhateverTheReplySays) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t total;
    int pageSize, pages;
  };
  // Partly filled pages count in full, so 250 rows at 100 a page give 3. Zero and negative totals
  // give 0. The two kMax rows hold the result to the largest int; rounding up by adding pageSize -
  // 1 to such a total would overflow the 64-bit sum.
  for (const Case& c : std::vector<Case>{{0, 100, 0},
                                         {-5, 100, 0},
                                         {1, 100, 1},
                                         {100, 100, 1},
                                         {250, 100, 3},
                                         {6, 5, 2},
                                         {kMax, 5, std::numeric_limits<int>::max()},
                                         {kMax, 100, std::numeric_limits<int>::max()}})
    EXPECT_EQ(PaginationControls::pagesFor(c.total, c.pageSize), c.pages) << c.total << " / " << c.pageSize;
}

GridRow offerRow(const char* id, const char* status, GridValue renter) {
  return GridRow{{"id", id}, {"status", status}, {"rent_user_id", std::move(renter)}};
}

TEST(UserOffersModesTest, EachTabKeepsItsRowsInFetchedOrder) {
  // "N/A" is a missing renter. "My" needs on_marketplace without a renter, "Rented" needs a renter
  // and a status of rented or cancelled_by_renter, and "History" keeps all six rows unfiltered.
  const std::vector<GridRow> page = {
      offerRow("listed", "on_marketplace", "N/A"),
      offerRow("listed-with-renter", "on_marketplace", 42),  // under neither current tab
      offerRow("rented", "rented", 42),
      offerRow("rented-without-renter", "rented", "N/A"),
      offerRow("stopped-by-renter", "cancelled_by_renter", 7),
      offerRow("finished", "finished", 42),
  };
  auto ids = [](const std::vector<GridRow>& rows) {
    QStringList out;
    for (const auto& row : rows) out << row.value("id").text();
    return out;
  };
  EXPECT_EQ(ids(UserOffersScreen::rowsOfMode(OfferMode::My, page)), QStringList{"listed"});
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces, which the preprocessor does not treat as grouping.
  EXPECT_EQ(ids(UserOffersScreen::rowsOfMode(OfferMode::Rented, page)), (QStringList{"rented", "stopped-by-renter"}));
  EXPECT_EQ(ids(UserOffersScreen::rowsOfMode(OfferMode::History, page)).size(), 6);
}

TEST(RentCoinsDialogTest, ValuesAreWrittenAsPlainNumbers) {
  struct Case {
    GridValue value;
    const char* text;
  };
  // Whole doubles lose their fraction, small ones must not switch to exponent form, and an empty
  // value reads "null" instead of leaving the line blank.
  for (const Case& c : std::vector<Case>{{GridValue(std::int64_t(1250000)), "1250000"},
                                         {GridValue(12.5), "12.5"},
                                         {GridValue(3.0), "3"},
                                         {GridValue(0.00001234), "0.00001234"},
                                         {GridValue(), "null"}})
    EXPECT_EQ(RentCoinsDialog::plainNumber(c.value), c.text) << c.text;

  // Declared before the dialog so that it is destroyed after it. In the other order the parent
  // would delete a child that lives on the stack.
  QWidget parent;
  int proceeded = 0;
  RentCoinsDialog dialog(GridValue(std::int64_t(5000)), GridValue(std::int64_t(86400)), GridValue(), [&] { ++proceeded; },
                         &parent);
  EXPECT_EQ(dialog.amountLine()->text(), "Coins amount: 5000");
  EXPECT_EQ(dialog.rentTimeLine()->text(), "Time period: 86400");
  EXPECT_EQ(dialog.revenueLine()->text(), "Revenue: null");
  dialog.show();
  // Enter takes the safe way out; only "Proceed" leases, and the question stays until told.
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(proceeded, 0);
  dialog.show();
  QTest::mouseClick(dialog.proceedButton(), Qt::LeftButton);
  // The count goes from 0 to 1, which shows that Return above did not reach the same callback.
  EXPECT_EQ(proceeded, 1);
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
