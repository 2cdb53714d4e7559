#pragma once
// The TAB file's grammar of fields, in one reader: a general path that takes any field byte by
// byte, and beside it a fast path for the plain fields most tables are made of, which must give
// the same map (the table fuzz target checks that they agree). The grammar of one field's
// number is table_number's.

#include "trackconv/files.h"
#include "trackconv/instrument_map.h"

namespace trackconv {

/// Whether plain fields (blanks, up to five digits, a separator) take the fast path.
enum class PlainFieldShortcut { kTake, kSkip };

/// Reads the table from any byte source into the map. The shortcut changes only the speed; it
/// can be skipped to check exactly that.
void ReadInstrumentTable(ByteSource& source, InstrumentMap& map,
                         PlainFieldShortcut shortcut = PlainFieldShortcut::kTake);

}  // namespace trackconv
