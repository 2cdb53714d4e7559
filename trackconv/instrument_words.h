#pragma once
// The words of an instrument's name that suggest a General MIDI program: the one table the
// listing uses and adconv(5) prints.

#include <optional>
#include <span>
#include <string_view>

namespace trackconv {

/// A word, or two words in a row, and the program (counted from 0) a person would pick for it,
/// or for a drum word the percussion entry 128 + key. A word matches anywhere in a word of the
/// name ("Strings", "Pipeorgan"), in any letter case; drum words of four letters or fewer only
/// as a word or at a word's start.
struct InstrumentWord {
  std::string_view words;
  int program;  ///< 0-127 a program, 128 + key a percussion entry, kNoProgram nothing
};

/// A word that names no one instrument ("drum"): it suggests nothing.
inline constexpr int kNoProgram = -1;

/// The table: drum words first, then the programs' words by family.
std::span<const InstrumentWord> InstrumentWords();

/// The program or percussion entry the name suggests: that of the longest word of the table
/// the name holds (of two as long, the first in the table); none where it holds no word of the
/// table, or only "drum". The name's words are its runs of letters ("Hi-Hat" is "hi hat").
std::optional<int> SuggestedProgram(std::string_view name);

}  // namespace trackconv
