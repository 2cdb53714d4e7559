#include "trackconv/workspace.h"

namespace trackconv {

void Workspace::Reset() {
  // In place: a whole grid is too large for a small stack.
  header.orderTable.fill(0);
  for (auto& pattern : grid.patterns) {
    for (PatternRow& row : pattern) row.bytes.fill(0);
  }
  instruments = InstrumentMap{};
  play.Clear();
}

}  // namespace trackconv
