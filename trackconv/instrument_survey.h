#pragma once
// What a module's reader finds for the --instruments listing: the module's facts, and which
// instruments its converted patterns play, how many notes each, on which channels and keys.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trackconv/fm_sound.h"
#include "trackconv/instrument_map.h"

namespace trackconv {

/// What a module is, as its reader found it.
struct ModuleFacts {
  std::string_view format;   ///< "AMD", "HSC"
  std::string_view storage;  ///< how the patterns are stored ("packed", "unpacked"), if told
  std::size_t patternsHeld = 0;
  bool morePatterns = false;  ///< more than 20, how many not known (the file goes on)
  std::size_t patternsConverted = 0;
  std::size_t orders = 0;          ///< in the song
  std::size_t ordersPastGrid = 0;  ///< of them, those naming a pattern past the 20th

  bool operator==(const ModuleFacts&) const = default;
};

/// Why the conversion checks an entry's patch: every cell takes one, note or not, and an
/// entry outside 0-255 fails the conversion however few notes it has.
enum class EntryUse : std::uint8_t {
  kUnused,
  kNotes,                ///< notes play it
  kBeforeAnyInstrument,  ///< an AMD channel's cells before its first instrument
  kChannelStart,         ///< an HSC channel's cells before its first instrument change
  kWithoutNotes,         ///< cells name it, none with a note
};

/// What a module's reader found, by table entry: entry k is the entry the patch of a cell
/// comes from.
struct InstrumentSurvey {
  ModuleFacts module;
  std::array<EntryUse, kInstrumentEntries> uses{};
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

  bool operator==(const InstrumentSurvey&) const = default;
};

// Inline, both: a survey counts every cell of the song, up to 11,520.

/// Counts a note of entry `entry` on channel `channel` (0-8) with the PRQ key `key`.
inline void CountNote(InstrumentSurvey& survey, std::size_t entry, int channel, std::uint8_t key) {
  if (survey.notes[entry] == 0 || key < survey.lowestKey[entry]) survey.lowestKey[entry] = key;
  if (survey.notes[entry] == 0 || key > survey.highestKey[entry]) survey.highestKey[entry] = key;
  ++survey.notes[entry];
  if (survey.uses[entry] != EntryUse::kNotes) survey.channels[entry] = 0;
  survey.uses[entry] = EntryUse::kNotes;
  survey.channels[entry] = static_cast<std::uint16_t>(survey.channels[entry] | (1u << channel));
}

/// Notes that a cell without a note on channel `channel` takes entry `entry`, for `why`,
/// where nothing has used the entry yet.
inline void CountCell(InstrumentSurvey& survey, std::size_t entry, int channel, EntryUse why) {
  if (survey.uses[entry] == EntryUse::kNotes) return;
  if (survey.uses[entry] == EntryUse::kUnused) survey.uses[entry] = why;
  // The channels whose cells take it, until a note plays it.
  survey.channels[entry] = static_cast<std::uint16_t>(survey.channels[entry] | (1u << channel));
}

}  // namespace trackconv
