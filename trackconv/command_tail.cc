/*
 * Turns the raw command tail into a choice of screen and into file names. The raw text loses its
 * leading blanks and what follows a CR or NUL, then gets its capitals; ChooseScreen compares with
 * options in capitals, so it needs that prepared form. The functions share no state. Views
 * returned here point into the caller's text, which must outlive them, while the name structs hold
 * copies.
 */
#include "trackconv/command_tail.h"

#include "trackconv/fatal.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

constexpr std::string_view kInstrumentsOption = "--INSTRUMENTS";
constexpr std::string_view kPatchesOption = "--PATCHES";

std::string_view FirstWord(std::string_view tail) { return tail.substr(0, tail.find(' ')); }

}  // namespace

std::string TypedCommandTail(std::string_view raw) {
  const auto start = raw.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  raw.remove_prefix(start);
  // The length of 2 keeps the NUL in the search set; without it the literal would end after the
  // CR. With neither byte found, the whole rest is taken.
  return std::string(raw.substr(0, raw.find_first_of(std::string_view("\r\0", 2))));
}

std::string PrepareCommandTail(std::string_view raw) {
  return AsciiUpperCase(TypedCommandTail(raw));
}

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

Screen ChooseScreen(std::string_view tail) {
  // A single word, the tail without its outer blanks, cannot be a conversion.
  const std::string_view word = TrimBlanks(tail);
  // Tested first, so "--PATCHES /?" gives the short help.
  if (tail.find("/?") != std::string_view::npos) return Screen::kShortHelp;
  if (word == "--HELP" || word == "-H" || word == "-?") return Screen::kLongHelp;
  if (FirstWord(tail) == kInstrumentsOption) return Screen::kInstruments;
  if (FirstWord(tail) == kPatchesOption) return Screen::kPatches;
  if (word == "--VERSION") return Screen::kVersion;
  if (word.empty()) return Screen::kUsage;
  return Screen::kConversion;
}

FileNames SplitArguments(std::string_view tail) {
  const auto firstBlank = tail.find(' ');
  if (firstBlank == std::string_view::npos) RaiseFatalError(kIllegalFunctionCall);
  FileNames names;
  names.source = tail.substr(0, firstBlank);
  // For "A " this is an empty view, not an error, and output and table stay empty.
  std::string_view rest = tail.substr(firstBlank + 1);
  const auto outputStart = rest.find_first_not_of(' ');
  if (outputStart == std::string_view::npos) return names;
  rest.remove_prefix(outputStart);
  const auto outputEnd = rest.find(' ');
  names.output = rest.substr(0, outputEnd);
  // In "A B C D" the table becomes "C D", as only the first two names end at a blank.
  if (outputEnd != std::string_view::npos) names.table = TrimBlanks(rest.substr(outputEnd + 1));
  return names;
}

InstrumentsNames SplitInstrumentsTail(std::string_view tail) {
  const std::string_view names = TrimBlanks(tail.substr(FirstWord(tail).size()));
  const auto moduleEnd = names.find(' ');
  InstrumentsNames split;
  split.module = names.substr(0, moduleEnd);
  if (moduleEnd != std::string_view::npos) split.table = TrimBlanks(names.substr(moduleEnd));
  return split;
}

std::string_view PatchesWord(std::string_view tail) {
  return TrimBlanks(tail.substr(FirstWord(tail).size()));
}

}  // namespace trackconv
