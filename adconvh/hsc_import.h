#pragma once
// Reading HSC tracker modules and translating their cells into PRQ cells.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "trackconv/byte_source.h"
#include "trackconv/format_importer.h"
#include "trackconv/instrument_map.h"
#include "trackconv/song.h"
#include "trackconv/workspace.h"

namespace adconvh {

inline constexpr std::size_t kHscInstrumentBlockBytes = 1536;
inline constexpr std::size_t kHscOrderListBytes = 51;
inline constexpr std::size_t kHscInstrumentBytes = 12;  ///< a record of the instrument block

/// One source cell: the note byte and the effect byte.
struct HscCell {
  std::uint8_t note;
  std::uint8_t effect;
};

/// One row of one pattern: the nine channels' cells in channel order.
struct HscRow {
  std::array<HscCell, trackconv::kSourceChannels> cells;
};
static_assert(sizeof(HscRow) == 18);

/// The current General MIDI patch of each channel; carried from row to row and pattern to
/// pattern, changed only by the cells' instrument events.
struct ChannelPatches {
  std::array<std::int16_t, trackconv::kSourceChannels> patches{};
  /// The semitones the channel's current entry moves its notes.
  std::array<std::int8_t, trackconv::kSourceChannels> moves{};
};

/// The table entry a cell makes its channel's instrument, if it changes it.
std::optional<std::uint8_t> HscInstrumentChange(HscCell cell);

/// Whether the cell plays a note: note bytes 1-126.
bool HscCellHasNote(HscCell cell);

/// What the first 20 patterns play: each note counted for the table entry its channel's patch
/// comes from (channel k starts with entry k), with the carry from row to row.
trackconv::InstrumentSurvey SurveyHscModule(trackconv::ByteSource& module);

/// The FM instrument of a 12-byte record of the instrument block.
trackconv::FmInstrument HscFmInstrument(std::span<const std::uint8_t> record);

/// One cell of channel k; may change the channel's patch first, which the cell then carries.
trackconv::NoteCell TranslateHscCell(int k, HscCell cell, const trackconv::InstrumentMap& map,
                                     ChannelPatches& channels);

/// Reads the module's blocks and its first 20 patterns, translating each row as it is read;
/// the map must be loaded.
void ReadHscModule(trackconv::Workspace& workspace, ChannelPatches& channels,
                   trackconv::ByteSource& module);

/// ReadHscModule and SurveyHscModule in one reading of the module.
trackconv::InstrumentSurvey ConvertAndSurveyHscModule(trackconv::Workspace& workspace,
                                                      ChannelPatches& channels,
                                                      trackconv::ByteSource& module);

/// The HSC format's importer, with its channels' patches.
std::unique_ptr<trackconv::FormatImporter> MakeHscImporter();

/// ADCONVH's profile: its name, its format's word and its importer.
inline constexpr trackconv::ProgramProfile kProfile{"ADCONVH", "HSC", MakeHscImporter};

}  // namespace adconvh
