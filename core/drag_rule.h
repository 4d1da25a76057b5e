// Where a window dragged by its title bar goes at one mouse step.
#pragma once

#include <cstdint>

namespace lanqi {

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// The mouse position while no drag is going on.
inline constexpr TPoint NoDragPos{-1, -1};

// The window follows the mouse's movement since the previous step; each axis moves only when
// the window then lies wholly on the screen along that axis, so it slides along an edge.
TPoint DragWindowStep(TPoint windowPos, TSize windowSize, TPoint lastMouse, TPoint mouse, TSize screen);

}  // namespace lanqi
