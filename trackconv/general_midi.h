#pragma once
// The General MIDI program names, for showing what a patch number stands for.

#include <string>
#include <string_view>

namespace trackconv {

/// The standard name of General MIDI program `patch`, counted from 0 as the TAB file counts
/// (0 Acoustic Grand Piano ... 127 Gunshot); empty outside 0-127.
std::string_view GeneralMidiName(int patch);

/// The General MIDI name of percussion key `key` of channel 10 (35 Acoustic Bass Drum ... 81
/// Open Triangle); empty outside 35-81.
std::string_view GeneralMidiPercussionName(int key);

/// Patch bytes 128-255 stand for percussion key (patch - 128) in the preview.
inline constexpr int kFirstPercussionEntry = 128;

/// What a patch byte plays: a program's name (0-127), "percussion Bass Drum 1" (128 + 35-81),
/// else empty.
std::string PatchWords(int patch);

/// The name of the family program `patch` belongs to, 8 programs to a family (0-7 Piano ...
/// 120-127 Sound Effects); empty outside 0-127.
std::string_view GeneralMidiFamily(int patch);

}  // namespace trackconv
