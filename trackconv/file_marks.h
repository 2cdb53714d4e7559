#pragma once
// The marks that tell the files these programs write from any other: a save replaces an
// existing file only where it carries the mark of the kind being written (or is empty), and an
// importer refuses a file that carries one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace trackconv {

/// The bytes every PRQ file starts with, whatever the song: six zero bytes, the last pattern's
/// number (19, 16 bits) and the byte 18.
inline constexpr std::array<std::uint8_t, 9> kPrqLeadingBytes{0, 0, 0, 0, 0, 0, 19, 0, 18};

/// The bytes every Standard MIDI File starts with: its header chunk's name.
inline constexpr std::array<std::uint8_t, 4> kMidiLeadingBytes{'M', 'T', 'h', 'd'};

/// Where an AMD module carries its tracker's mark, and the marks it may carry there: a module of
/// another format's converter is refused by them.
inline constexpr std::size_t kAmdMarkOffset = 1062;
inline constexpr std::array<std::string_view, 2> kAmdMarks{"<o\xEFQU\xEERoR", "MaDoKaN96"};

/// The first 14 bytes of every preview: the header chunk of a format 0 file of one track, 91
/// ticks to the quarter note.
inline constexpr std::array<std::uint8_t, 14> kPreviewHeader{'M', 'T', 'h', 'd', 0, 0, 0,
                                                             6,   0,   0,   0,   1, 0, 91};

/// The first event of a preview's track, which no other MIDI file carries: at delta 0, a
/// sequencer-specific meta event (FF 7F) of 7 bytes, the maker's number kept for
/// non-commercial use (7D) and "ADCONV".
inline constexpr std::array<std::uint8_t, 11> kPreviewMarkEvent{0x00, 0xFF, 0x7F, 0x07, 0x7D, 'A',
                                                                'D',  'C',  'O',  'N',  'V'};

/// How many of a file's first bytes a mark is told by.
inline constexpr std::size_t kMarkBytes = 40;

/// Tells from a file's first bytes (kMarkBytes of them, fewer in a shorter file) whether it is
/// a file of the kind being written.
using MarkTest = bool (*)(std::span<const std::uint8_t> start);

/// A PRQ file: it starts with kPrqLeadingBytes.
bool IsAPrqFile(std::span<const std::uint8_t> start);

/// A preview these programs wrote: kPreviewHeader, a track chunk, and kPreviewMarkEvent first
/// in it; or a preview of an earlier version, which had no mark: the same header and a track
/// whose first event is, at delta 0, a track name, a text or a tempo (FF 03, FF 01, FF 51).
/// Any other MIDI file is a file of the user's own.
bool IsAPreview(std::span<const std::uint8_t> start);

}  // namespace trackconv
