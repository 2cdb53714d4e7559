#pragma once
// The MIDI preview: a Standard MIDI File that plays the song's PRQ cells as the source's
// players time them, so that a table's choice of patches can be heard.

#include <cstdint>

#include "trackconv/converted_song.h"
#include "trackconv/file_image.h"
#include "trackconv/playback.h"

namespace trackconv {

/// One player tick is one MIDI tick; a quarter note is 91 of them, which makes the tempo of
/// the common timer rates whole microseconds (18.2 ticks a second: 5,000,000 per quarter).
inline constexpr std::uint16_t kMidiTicksPerQuarter = 91;
/// The velocity of a note whose cell sets no level: the chip plays it at its instrument's own
/// level, which every other velocity is measured against.
inline constexpr std::uint8_t kInstrumentLevelVelocity = 127;
/// Source channel k plays on MIDI channel k (0-8, shown as 1-9); patch bytes 128-255 play
/// percussion key (patch - 128) on the percussion channel, 9 (shown as 10).
inline constexpr std::uint8_t kPercussionChannel = 9;

/// The timeline as a format 0 file: the song's name as the track's name, a text naming each
/// channel's programs, the timer's rates as tempo changes, a Program Change before a note
/// wherever its channel's patch changes, each note ending at its channel's next note or
/// key-off or the song's end.
FileImage BuildMidiPreview(const SongTimeline& timeline, const std::string& title);

/// The song's preview, marked as the programs' own (kPreviewMarkEvent), which replaces a
/// preview (IsAPreview) and no other MIDI file.
FileImage MidiPreviewOf(const Song& song);

}  // namespace trackconv
