#pragma once
// Reading AMD tracker modules and translating their cells into PRQ cells.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "trackconv/byte_source.h"
#include "trackconv/format_importer.h"
#include "trackconv/instrument_map.h"
#include "trackconv/song.h"
#include "trackconv/workspace.h"

namespace adconva {

/// The module's header block; only four of its fields mean anything here.
struct AmdHeader {
  std::array<std::uint8_t, 932> uninterpretedStart;
  std::uint8_t songLength;   // how many orders the song plays; 1-128, anything else means all
  std::uint8_t lastPattern;  // the number of the module's last pattern, 0-255
  std::array<std::uint8_t, 128> orderList;
  std::array<std::uint8_t, 9> uninterpretedEnd;
  std::uint8_t versionByte;
};
static_assert(sizeof(AmdHeader) == 1072);
static_assert(offsetof(AmdHeader, songLength) == 932);
static_assert(offsetof(AmdHeader, lastPattern) == 933);
static_assert(offsetof(AmdHeader, orderList) == 934);
static_assert(offsetof(AmdHeader, versionByte) == 1071);

/// The version byte of a module whose patterns are stored row after row.
inline constexpr std::uint8_t kAmdUnpackedVersion = 16;
/// The version byte of a module whose patterns are stored as packed, shared tracks.
inline constexpr std::uint8_t kAmdPackedVersion = 17;

/// One source cell: b1 holds the effect parameter, b2 an instrument piece and the effect,
/// b3 the note, the octave and the other instrument piece.
struct AmdCell {
  std::uint8_t b1;
  std::uint8_t b2;
  std::uint8_t b3;
};

/// One row of one pattern: the nine channels' cells in channel order.
struct AmdRow {
  std::array<AmdCell, trackconv::kSourceChannels> cells;
};
static_assert(sizeof(AmdRow) == 27);

/// The loaded rows. Patterns past the grid's 20 have nowhere to go and are not kept. Not
/// cleared when made: the reader writes every row of the patterns it keeps (a short file's
/// rows as zeros), and nothing reads any other.
struct AmdPatterns {
  std::array<std::array<AmdRow, trackconv::kRowsPerPattern>, trackconv::kPatternCount> patterns;
};

/// How many of the module's patterns reach the grid: patterns 0 to the last, at most 20.
int AmdPatternsKept(const AmdHeader& header);

/// The orders the song plays: the first `songLength` of the list, or all 128 where the length
/// is 0 or larger than the list.
std::span<const std::uint8_t> AmdSongOrders(const AmdHeader& header);

/// Whether the cell plays a note: a pitch of 1-15 (13-15 count as 12).
bool AmdCellHasNote(AmdCell cell);

/// The instrument number a cell names; 0 names none and keeps the channel's instrument.
int AmdCellInstrument(AmdCell cell);

/// The instrument each channel plays: that of its last cell naming one, in conversion order
/// (patterns, then rows); 0 before the first.
struct AmdChannelInstruments {
  std::array<int, trackconv::kSourceChannels> numbers{};
};

/// The instrument cell `cell` of channel k plays; a cell naming one makes it the channel's.
int TakeAmdInstrument(int k, AmdCell cell, AmdChannelInstruments& channels);

/// One cell's command and key, with the patch of the instrument it plays (TakeAmdInstrument);
/// the patch is looked up for every cell.
trackconv::NoteCell TranslateAmdCell(AmdCell cell, int instrument,
                                     const trackconv::InstrumentMap& map);

/// Reads the header and the rows of the patterns it keeps into the store; all rows are read
/// before any is translated. A version byte other than 16 or 17 (also that of a file too short to
/// hold one) is no AMD module: the run ends with "Type mismatch".
AmdHeader ReadAmdPatterns(trackconv::ByteSource& module, AmdPatterns& store);

/// Where the header keeps its instruments: 26 records of 34 bytes after the song's name and
/// author, each starting with the instrument's 23-byte name (instrument k in record k - 1).
inline constexpr int kAmdNamedInstruments = 26;
inline constexpr std::size_t kAmdFirstInstrumentName = 48;
inline constexpr std::size_t kAmdInstrumentBytes = 34;
inline constexpr std::size_t kAmdInstrumentNameBytes = 23;

inline constexpr std::size_t kAmdInstrumentRegisterBytes = 11;
/// The song's name, the header's first field; the author's follows.
inline constexpr std::size_t kAmdSongNameBytes = 24;

/// The name the module gives instrument k (1-26 have one), as printable ASCII: the tracker's
/// 0xFF padding shown as blanks, other bytes as '.', the padding at its end left out.
std::string AmdInstrumentName(const AmdHeader& header, int k);

/// The song's name as printable ASCII, as instrument names are shown.
std::string AmdSongName(const AmdHeader& header);

/// The 11 register bytes of instrument k's record (1-26; empty for others).
std::span<const std::uint8_t> AmdInstrumentRegisters(const AmdHeader& header, int k);

/// The FM instrument those bytes describe.
trackconv::FmInstrument AmdFmInstrument(std::span<const std::uint8_t> registers);

/// The PRQ key of a cell: 12 x octave + pitch for a note, 0 for none.
std::uint8_t AmdCellKey(AmdCell cell);

/// What the converted patterns play: each note (a cell with a pitch) counted for the
/// instrument it plays, instrument 0 taking the channel's.
trackconv::InstrumentSurvey SurveyAmdModule(trackconv::ByteSource& module, AmdPatterns& store);

/// The module's facts, instrument names and records, before any cell is counted.
trackconv::InstrumentSurvey SurveyAmdHeader(const AmdHeader& header);

/// The same survey of a module already read into `store` (ReadAmdPatterns).
trackconv::InstrumentSurvey SurveyAmdPatterns(const AmdHeader& header, const AmdPatterns& store);

/// Reads the header and rows from the module and fills the song; the map must be loaded.
void ReadAmdModule(trackconv::Workspace& workspace, AmdPatterns& store,
                   trackconv::ByteSource& module);

/// Fills the song from a module already read into `store` (ReadAmdPatterns); where `survey`
/// is given (SurveyAmdHeader's), counts its cells in the same walk as SurveyAmdPatterns does.
void ConvertAmdPatterns(trackconv::Workspace& workspace, const AmdHeader& header,
                        const AmdPatterns& store, trackconv::InstrumentSurvey* survey = nullptr);

/// The AMD format's importer, with its store of rows.
std::unique_ptr<trackconv::FormatImporter> MakeAmdImporter();

/// ADCONVA's profile: its name, its format's word and its importer.
inline constexpr trackconv::ProgramProfile kProfile{"ADCONVA", "AMD", MakeAmdImporter};

}  // namespace adconva
