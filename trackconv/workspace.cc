#include "trackconv/workspace.h"

namespace trackconv {

void Workspace::Reset() {
  // In place: a whole grid is too large for a small stack.
  song.header.orderTable.fill(0);
  for (auto& pattern : song.grid.patterns) {
    for (PatternRow& row : pattern) row.bytes.fill(0);
  }
  instruments = InstrumentMap{};
  song.play.Clear();
}

}  // namespace trackconv
