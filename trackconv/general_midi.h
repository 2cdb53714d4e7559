#pragma once
// The General MIDI program names, for showing what a patch number stands for.

#include <string_view>

namespace trackconv {

/// The standard name of General MIDI program `patch`, counted from 0 as the TAB file counts
/// (0 Acoustic Grand Piano ... 127 Gunshot); empty outside 0-127.
std::string_view GeneralMidiName(int patch);

/// The name of the family program `patch` belongs to, 8 programs to a family (0-7 Piano ...
/// 120-127 Sound Effects); empty outside 0-127.
std::string_view GeneralMidiFamily(int patch);

}  // namespace trackconv
