#pragma once
// The --instruments listing: which instruments a module's converted patterns play, how many
// notes each, and the patch a table gives them. Nothing is written.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trackconv/console.h"
#include "trackconv/fm_sound.h"
#include "trackconv/instrument_map.h"

namespace trackconv {

/// What a module's reader found, by table entry: entry k is the entry the patch of a note
/// comes from.
struct InstrumentSurvey {
  std::string description;  ///< the format, patterns converted and orders in the song
  std::array<int, kInstrumentEntries> notes{};
  std::array<std::uint16_t, kInstrumentEntries> channels{};  ///< bit c: a note on channel c
  std::array<std::uint8_t, kInstrumentEntries> lowestKey{};  ///< of the PRQ cells' keys
  std::array<std::uint8_t, kInstrumentEntries> highestKey{};
  bool hasNames = false;  ///< the format names its instruments (AMD)
  std::vector<std::string> names = std::vector<std::string>(kInstrumentEntries);  ///< by entry
  /// The module's record of each entry's instrument, as stored (empty: the module has none),
  /// and what the registers in it say.
  std::vector<std::vector<std::uint8_t>> records =
      std::vector<std::vector<std::uint8_t>>(kInstrumentEntries);
  std::vector<FmInstrument> sounds = std::vector<FmInstrument>(kInstrumentEntries);
};

/// Counts a note of entry `entry` on channel `channel` (0-8) with the PRQ key `key`.
void CountNote(InstrumentSurvey& survey, std::size_t entry, int channel, std::uint8_t key);

/// A file name as the listing shows it: printable UTF-8 as it is; control bytes (C0, DEL and
/// the C1 controls, U+0080-U+009F) and bytes that are no UTF-8 each as '.', as in instrument
/// names, so a name can never send the terminal a command.
std::string ShownFileName(std::string_view name);

/// "1 pattern", "3 patterns": a count and its word.
std::string Counted(std::size_t count, std::string_view word);

/// The module's line, a heading, then a line for each instrument that plays notes, in entry
/// order: its entry and note count, the channels its notes play on (1-9), its lowest and
/// highest key, its sound, "same as N" where an entry listed before has the same record, its
/// name where the format has names, (given a table) the entry's patch and its General MIDI
/// name, and the program its name suggests, if any.
void WriteInstrumentSurvey(std::string_view moduleName, const InstrumentSurvey& survey,
                           const InstrumentMap* table, Console& console);

}  // namespace trackconv
