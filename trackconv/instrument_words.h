#pragma once
// The words of an instrument's name that suggest a General MIDI program: the one table the
// listing uses and adconv(5) prints.

#include <optional>
#include <span>
#include <string_view>

namespace trackconv {

/// A word, or two words in a row, and the program (counted from 0) a person would pick for it.
/// A word matches a word of the name as it is or with an "s" after it, in any letter case.
struct InstrumentWord {
  std::string_view words;
  int program;  ///< -1: a drum word, which suggests nothing
};

/// The table, in the order it is tried: drum words first, then longer words before the
/// shorter ones they hold ("bass drum", "contrabass" and "bassoon" before "bass").
std::span<const InstrumentWord> InstrumentWords();

/// The program the name suggests: that of the first word of the table that the name holds;
/// none where it holds a drum word or no word of the table. The name's words are its runs of
/// letters ("Hi-Hat" is "hi", "hat").
std::optional<int> SuggestedProgram(std::string_view name);

}  // namespace trackconv
