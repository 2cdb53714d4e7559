#include "trackconv/instrument_survey.h"

#include <cstdint>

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

std::string ShownFileName(std::string_view name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const auto lead = static_cast<std::uint8_t>(name[at]);
    // The length of a well-formed UTF-8 sequence starting here, 0 if none does.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                                          : 0;
    if (at + length > name.size()) length = 0;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(name[at + i]);
      if ((next & 0xC0) != 0x80) length = 0;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and numbers past Unicode are no UTF-8 either.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length > 1 && (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) ||
                       code > 0x10FFFF)) {
      length = 0;
    }
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (length == 0 || control) {
      shown += '.';
      at += 1;
      continue;
    }
    shown.append(name.substr(at, length));
    at += length;
  }
  return shown;
}

std::string Counted(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

void WriteInstrumentSurvey(std::string_view moduleName, const InstrumentSurvey& survey,
                           const InstrumentMap* table, Console& console) {
  console.WriteLine(ShownFileName(moduleName) + ": " + survey.description);
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (survey.notes[entry] != 0) console.WriteLine(InstrumentLine(survey, entry, table));
  }
}

}  // namespace trackconv
