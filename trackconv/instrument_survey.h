#pragma once
// The --instruments listing: which instruments a module's converted patterns play, how many
// notes each, and the patch a table gives them. Nothing is written.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "trackconv/console.h"
#include "trackconv/instrument_map.h"

namespace trackconv {

/// What a module's reader found; entry k counts the notes whose patch comes from table entry k.
struct InstrumentSurvey {
  std::string description;  ///< the format, patterns converted and orders in the song
  std::array<int, kInstrumentEntries> notes{};
  bool hasNames = false;  ///< the format names its instruments (AMD)
  std::vector<std::string> names = std::vector<std::string>(kInstrumentEntries);  ///< by entry
};

/// A file name as the listing shows it: printable UTF-8 as it is; control bytes (C0, DEL and
/// the C1 controls, U+0080-U+009F) and bytes that are no UTF-8 each as '.', as in instrument
/// names, so a name can never send the terminal a command.
std::string ShownFileName(std::string_view name);

/// "1 pattern", "3 patterns": a count and its word.
std::string Counted(std::size_t count, std::string_view word);

/// The module's line, then a line for each instrument that plays notes, in entry order: its
/// entry and note count, right-aligned, then its name where the format has names, then (given a
/// table) the entry's patch and its General MIDI name.
void WriteInstrumentSurvey(std::string_view moduleName, const InstrumentSurvey& survey,
                           const InstrumentMap* table, Console& console);

}  // namespace trackconv
