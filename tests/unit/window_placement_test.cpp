// Where the main window opens, for the screens people have.

#include "shell/window_placement.h"

#include <gtest/gtest.h>

namespace {

using window_placement::initial;

// Runs window_placement::initial() over a table of screens, with or without a saved place, and
// checks the rectangle it returns. The expected values show a size cut down to the available area
// and a position moved until the window lies inside it.
struct Case {
  const char* what;
  // Need not start at 0,0: a panel or a second screen shifts it.
  QRect available;
  std::optional<QRect> saved;
  QRect expected;
};

TEST(WindowPlacementTest, TheWindowAlwaysFitsTheScreen) {
  // Centring halves the spare room: (1920-1440)/2 = 240 across, and 28+(996-900)/2 = 76 below a
  // top panel.
  const std::vector<Case> cases = {
      {"first start, large screen: the default size, centred", QRect(0, 0, 1920, 1080), std::nullopt, QRect(240, 90, 1440, 900)},
      {"first start, 1280x1024 (panel at the top)", QRect(0, 28, 1280, 996), std::nullopt, QRect(0, 76, 1280, 900)},
      {"first start, 1366x768 less a panel", QRect(0, 0, 1366, 740), std::nullopt, QRect(0, 0, 1366, 740)},
      {"saved place restored as it was", QRect(0, 0, 1920, 1080), QRect(100, 50, 1000, 700), QRect(100, 50, 1000, 700)},
      {"saved on a bigger screen: shrunk to this one", QRect(0, 0, 1366, 768), QRect(300, 200, 1800, 1000), QRect(0, 0, 1366, 768)},
      {"saved partly off the right and bottom edges: moved in", QRect(0, 0, 1280, 1024), QRect(900, 800, 800, 600), QRect(480, 424, 800, 600)},
      {"saved above and left of the screen: moved in", QRect(0, 0, 1280, 1024), QRect(-500, -300, 800, 600), QRect(0, 0, 800, 600)},
      {"a second screen to the right", QRect(1920, 0, 1280, 1024), QRect(2000, 100, 900, 700), QRect(2000, 100, 900, 700)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect placed = initial(c.available, c.saved);
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(c.available.contains(placed));
  }
}

}  // namespace
