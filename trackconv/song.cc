/*
 * Fills order tables and pattern rows, with blanks wherever the source gives nothing.
 */
#include "trackconv/song.h"

#include <algorithm>

namespace trackconv {

void FillOrderTable(SongHeader& header, std::span<const std::uint8_t> orderList) {
  // Entries past the 256th are dropped; an empty list gives an all-blank table.
  const auto copied = std::min(orderList.size(), header.orderTable.size());
  std::copy_n(orderList.begin(), copied, header.orderTable.begin());
  std::fill(header.orderTable.begin() + static_cast<std::ptrdiff_t>(copied),
            header.orderTable.end(), kBlank);
}

void BlankRow(PatternRow& row) { row.bytes.fill(kBlank); }

}  // namespace trackconv
