#pragma once
// The TAB file's grammar of fields, in one reader: a general path that takes any field byte by
// byte, and beside it a fast path for the plain fields most tables are made of, which must give
// the same map (the table fuzz target checks that they agree). The grammar of one field's
// number is table_number's.

#include <cstdint>
#include <span>

#include "trackconv/byte_source.h"

namespace trackconv {

/// Whether plain fields (blanks, up to five digits, a separator) take the fast path.
enum class PlainFieldShortcut { kTake, kSkip };

/// Reads the table's numbers from any byte source: the k-th number fills numbers[k]; numbers
/// past the span's end are read and checked, then dropped. The shortcut changes only the
/// speed; it can be skipped to check exactly that.
/// Gives how many numbers the table holds; `lineFeedsAlone`, where given, tells whether its
/// text holds an LF with no CR before it (which ends no number: the numbers run together).
/// `moves`, where given (as long as `numbers`), gets each number's move in semitones ("33+12").
std::size_t ReadTableNumbers(ByteSource& source, std::span<std::int16_t> numbers,
                             PlainFieldShortcut shortcut = PlainFieldShortcut::kTake,
                             bool* lineFeedsAlone = nullptr, std::span<std::int8_t> moves = {});

}  // namespace trackconv
