#pragma once
// What the parts of DataGrid share: which of the three views holds a column, and how a screen's
// handler is called.

#include "presentation/grid/grid_types.h"

namespace data_grid_parts {

constexpr int kStart = 0;
constexpr int kMiddle = 1;
constexpr int kEnd = 2;

inline int sectionOf(GridFrozen f) { return f == GridFrozen::Start ? kStart : f == GridFrozen::End ? kEnd : kMiddle; }

// A handler may run a nested event loop (a modal dialog) in which its screen deletes the grid,
// and with it the stored handler and its captures: it is called through a copy.
template <typename Handler, typename... Args>
void callHandler(const Handler& handler, Args&&... args) {
  if (!handler) return;
  Handler copy = handler;
  copy(std::forward<Args>(args)...);
}

}  // namespace data_grid_parts
