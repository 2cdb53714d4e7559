#pragma once
// The names of the files beside a song: its PRQ file, its preview and its table, each the
// song's name with the extension replaced.

#include <string>
#include <string_view>

namespace trackconv {

/// The PRQ file beside a song: its name with the extension (after the last dot of the last
/// part; none is an empty one) replaced by "prq", or by "PRQ" where the extension has an
/// upper-case letter.
std::string PrqNameFor(std::string_view song);

/// The MIDI preview beside a song: as the PRQ file's name, with "mid" or "MID".
std::string MidiNameFor(std::string_view song);

/// The TAB file beside a song: its name with the extension replaced by "TAB" (found whatever
/// its letter case, as every name is).
std::string TableNameFor(std::string_view song);

}  // namespace trackconv
