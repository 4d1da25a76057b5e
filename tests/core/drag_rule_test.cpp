/*
 * Checks one step of dragging a window: it moves by the mouse's way since the last point, and an
 * axis that would leave the screen keeps its old value.
 */
#include <gtest/gtest.h>

#include "core/drag_rule.h"

namespace lanqi {

// Kept outside the unnamed namespace so that GoogleTest finds it beside TPoint.
void PrintTo(const TPoint& point, std::ostream* out) { *out << '(' << point.X << ", " << point.Y << ')'; }

namespace {

TEST(DragRuleTest, EachAxisIsClampedOnItsOwn) {
  const TSize window{406, 179};
  // The largest allowed position is 1024 - 406 = 618 across and 768 - 179 = 589 down. From x = 610
  // a step of 20 would reach 630, so x stays at 610 and does not move up to 618.
  const TSize screen{1024, 768};
  struct TCase {
    const char* Name;
    TPoint Window, Last, Mouse, Expected;
  };
  const TCase cases[] = {
      {"free_move", {100, 100}, {150, 110}, {160, 130}, {110, 120}},
      {"left_edge_stops_x_y_goes_on", {5, 100}, {50, 110}, {40, 120}, {5, 110}},
      {"exactly_to_left_edge", {10, 100}, {50, 110}, {40, 110}, {0, 100}},
      {"exactly_to_right_edge", {600, 100}, {0, 0}, {18, 5}, {618, 105}},
      {"past_right_edge_stays", {610, 100}, {0, 0}, {20, 5}, {610, 105}},
      {"top_edge_stops_y", {100, 3}, {0, 0}, {7, -4}, {107, 3}},
      {"bottom_edge_exact", {100, 580}, {0, 0}, {0, 9}, {100, 589}},
      {"past_bottom_stays", {100, 580}, {0, 0}, {0, 10}, {100, 580}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DragWindowStep(c.Window, window, c.Last, c.Mouse, screen), c.Expected) << c.Name;
}

}  // namespace
}  // namespace lanqi
