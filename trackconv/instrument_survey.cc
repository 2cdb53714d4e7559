#include "trackconv/instrument_survey.h"

#include <cstdint>
#include <optional>

#include "trackconv/general_midi.h"
#include "trackconv/instrument_words.h"

namespace trackconv {
namespace {

// The columns' widths, so that the lines up to the name fit 80 columns.
constexpr std::size_t kEntryColumn = 3;
constexpr std::size_t kNotesColumn = 5;
constexpr std::size_t kChannelsColumn = 9;  // "1,2,3,4,5"
constexpr std::size_t kKeysColumn = 7;
constexpr std::size_t kSoundColumn = 17;  // "decaying additive"
constexpr std::size_t kSameAsColumn = 10;
constexpr std::size_t kNameColumn = 23;  // an AMD instrument name's length

std::string RightAligned(long number, std::size_t width) {
  std::string text = std::to_string(number);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string LeftAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// What a patch means to a General MIDI player.
std::string PatchMeaning(int patch) {
  if (patch < 0 || patch > 255) return "not a patch byte: the conversion fails";
  if (patch > 127) return "beyond General MIDI, passed on as it is";
  return std::string(GeneralMidiName(patch));
}

// "1,4,5": the channels as trackers number them.
std::string ChannelList(std::uint16_t channels) {
  std::string list;
  for (int c = 0; c < 16; ++c) {
    if ((channels & (1u << c)) == 0) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(c + 1);
  }
  return list;
}

std::string SoundOf(const InstrumentSurvey& survey, std::size_t entry) {
  if (survey.records[entry].empty()) return "no record";
  return DescribeFmSound(survey.sounds[entry]);
}

// The lowest entry listed before this one whose record is the same, byte for byte.
std::string SameAs(const InstrumentSurvey& survey, std::size_t entry) {
  if (survey.records[entry].empty()) return {};
  for (std::size_t earlier = 0; earlier < entry; ++earlier) {
    if (survey.notes[earlier] != 0 && survey.records[earlier] == survey.records[entry]) {
      return "same as " + std::to_string(earlier);
    }
  }
  return {};
}

std::string Heading(const InstrumentSurvey& survey, const InstrumentMap* table) {
  std::string line = LeftAligned("  #", kEntryColumn);
  for (const auto& [text, width] :
       {std::pair{"notes", kNotesColumn}, std::pair{"channels", kChannelsColumn},
        std::pair{"keys", kKeysColumn}, std::pair{"sound", kSoundColumn},
        std::pair{"same as", kSameAsColumn}, std::pair{"name", kNameColumn}}) {
    if (std::string_view(text) == "name" && !survey.hasNames) break;
    line += ' ';
    line += LeftAligned(text, width);
  }
  if (table != nullptr) line += "  patch";
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string InstrumentLine(const InstrumentSurvey& survey, std::size_t entry,
                           const InstrumentMap* table) {
  std::string keys = std::to_string(survey.lowestKey[entry]);
  keys += '-';
  keys += std::to_string(survey.highestKey[entry]);
  std::string line = RightAligned(static_cast<long>(entry), kEntryColumn);
  line += ' ';
  line += RightAligned(survey.notes[entry], kNotesColumn);
  for (const auto& [text, width] :
       {std::pair{ChannelList(survey.channels[entry]), kChannelsColumn},
        std::pair{keys, kKeysColumn}, std::pair{SoundOf(survey, entry), kSoundColumn},
        std::pair{SameAs(survey, entry), kSameAsColumn}}) {
    line += ' ';
    line += LeftAligned(text, width);
  }
  if (survey.hasNames) {
    line += ' ';
    line += LeftAligned(survey.names[entry], kNameColumn);
  }
  if (table != nullptr) {
    const int patch = table->entries[entry];
    line += "  ";
    line += RightAligned(patch, 3);
    line += ' ';
    line += PatchMeaning(patch);
  }
  if (const std::optional<int> program = SuggestedProgram(survey.names[entry])) {
    line += "  suggested ";
    line += std::to_string(*program);
    line += ' ';
    line += GeneralMidiName(*program);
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
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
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
    if (length > 1 &&
        (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) {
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

void CountNote(InstrumentSurvey& survey, std::size_t entry, int channel, std::uint8_t key) {
  if (survey.notes[entry] == 0 || key < survey.lowestKey[entry]) survey.lowestKey[entry] = key;
  if (survey.notes[entry] == 0 || key > survey.highestKey[entry]) survey.highestKey[entry] = key;
  ++survey.notes[entry];
  survey.channels[entry] = static_cast<std::uint16_t>(survey.channels[entry] | (1u << channel));
}

std::string Counted(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

void WriteInstrumentSurvey(std::string_view moduleName, const InstrumentSurvey& survey,
                           const InstrumentMap* table, Console& console) {
  console.WriteLine(ShownFileName(moduleName) + ": " + survey.description);
  console.WriteLine(Heading(survey, table));
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (survey.notes[entry] != 0) console.WriteLine(InstrumentLine(survey, entry, table));
  }
}

}  // namespace trackconv
