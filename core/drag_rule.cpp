/*
 * Moves a dragged window one mouse step, judging each axis by itself; a step that would cross an
 * edge is dropped whole, not shortened.
 */
#include "core/drag_rule.h"

namespace lanqi {

namespace {

std::int32_t MoveAxis(std::int32_t position, std::int32_t extent, std::int32_t delta, std::int32_t screenExtent) {
  std::int32_t moved = position + delta;
  // At position 5 a delta of -10 leaves 5, not 0. A window larger than the screen never passes.
  return (moved >= 0 && moved + extent <= screenExtent) ? moved : position;
}

}  // namespace

TPoint DragWindowStep(TPoint windowPos, TSize windowSize, TPoint lastMouse, TPoint mouse, TSize screen) {
  return {MoveAxis(windowPos.X, windowSize.Width, mouse.X - lastMouse.X, screen.Width),
          MoveAxis(windowPos.Y, windowSize.Height, mouse.Y - lastMouse.Y, screen.Height)};
}

}  // namespace lanqi
