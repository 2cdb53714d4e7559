#include "trackconv/instrument_survey.h"

#include "trackconv/general_midi.h"

namespace trackconv {
namespace {

constexpr std::size_t kNameColumn = 23;  // an AMD instrument name's length

std::string RightAligned(long number, std::size_t width) {
  std::string text = std::to_string(number);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// What a patch means to a General MIDI player.
std::string PatchMeaning(int patch) {
  if (patch < 0 || patch > 255) return "not a patch byte: the conversion fails";
  if (patch > 127) return "beyond General MIDI, passed on as it is";
  return std::string(GeneralMidiName(patch));
}

std::string InstrumentLine(const InstrumentSurvey& survey, std::size_t entry,
                           const InstrumentMap* table) {
  std::string line =
      RightAligned(static_cast<long>(entry), 3) + " " + RightAligned(survey.notes[entry], 5);
  if (survey.hasNames) {
    line += "  " + survey.names[entry];
    if (table != nullptr && survey.names[entry].size() < kNameColumn) {
      line.append(kNameColumn - survey.names[entry].size(), ' ');
    }
  }
  if (table != nullptr) {
    const int patch = table->entries[entry];
    line += "  " + RightAligned(patch, 3) + " " + PatchMeaning(patch);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

std::string Counted(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

void WriteInstrumentSurvey(std::string_view moduleName, const InstrumentSurvey& survey,
                           const InstrumentMap* table, Console& console) {
  console.WriteLine(std::string(moduleName) + ": " + survey.description);
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (survey.notes[entry] != 0) console.WriteLine(InstrumentLine(survey, entry, table));
  }
}

}  // namespace trackconv
