#pragma once
// The command tail: the words after the program's name as one byte string, prepared as under
// DOS, the screen it asks for, and its split into file names.

#include <string>
#include <string_view>

namespace trackconv {

/// Leading blanks removed, cut at the first CR or NUL, a-z turned into A-Z.
std::string PrepareCommandTail(std::string_view raw);

/// The same, its letters as typed: each name in it stands where it stands in the prepared one.
std::string TypedCommandTail(std::string_view raw);

/// The text without the blanks at either end.
std::string_view TrimBlanks(std::string_view text);

/// What a prepared tail asks for, in this order of precedence: "/?" anywhere; --HELP, -H or -?
/// as the whole tail; --INSTRUMENTS or --PATCHES as its first word; --VERSION as the whole
/// tail; nothing but blanks; else a conversion.
enum class Screen { kShortHelp, kLongHelp, kInstruments, kPatches, kVersion, kUsage, kConversion };
Screen ChooseScreen(std::string_view tail);

/// The three names of a conversion's tail.
struct FileNames {
  std::string source;
  std::string output;
  std::string table;
};

/// Splits the tail at blanks; a tail without a blank ends the run with "Illegal function call".
FileNames SplitArguments(std::string_view tail);

/// The names after --INSTRUMENTS: the module, then (the rest, maybe empty) the table.
struct InstrumentsNames {
  std::string module;
  std::string table;
};
InstrumentsNames SplitInstrumentsTail(std::string_view tail);

/// What follows --PATCHES: the word the programs' names must hold, maybe empty.
std::string_view PatchesWord(std::string_view tail);

}  // namespace trackconv
