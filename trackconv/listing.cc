#include "trackconv/listing.h"

#include <cstdint>
#include <optional>

#include "trackconv/conversion.h"
#include "trackconv/general_midi.h"
#include "trackconv/instrument_words.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

constexpr std::size_t kGridPatterns = kPatternCount;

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

std::string DescribeModule(const ModuleFacts& module) {
  std::string text = std::string(module.format) + " module, ";
  if (!module.storage.empty()) text += std::string(module.storage) + ", ";
  const std::string grid = std::to_string(kGridPatterns);
  if (module.morePatterns) {
    text += "more than " + grid + " patterns, " + grid + " converted";
  } else if (module.patternsHeld > kGridPatterns) {
    text += std::to_string(module.patternsHeld) + " patterns, " +
            std::to_string(module.patternsConverted) + " converted";
  } else {
    text += Counted(module.patternsConverted, "pattern") + " converted";
  }
  text += ", " + Counted(module.orders, "order") + " in the song";
  // What the PRQ file cannot hold: the orders that name a pattern past the 20th.
  if (module.patternsHeld > kGridPatterns) {
    text += ", " + std::to_string(module.ordersPastGrid) + " of them past pattern " + grid;
  }
  return text;
}

void WriteInstrumentSurvey(std::string_view moduleName, const InstrumentSurvey& survey,
                           const InstrumentMap* table, Console& console) {
  console.WriteLine(ShownFileName(moduleName) + ": " + DescribeModule(survey.module));
  console.WriteLine(Heading(survey, table));
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (survey.notes[entry] != 0) console.WriteLine(InstrumentLine(survey, entry, table));
  }
}

void ListInstruments(FormatImporter& importer, const InstrumentsNames& names, InstrumentMap& map,
                     Console& console) {
  if (names.module.empty()) RaiseFatalError(kBadFileNameOrNumber);
  const InstrumentMap* table = nullptr;
  if (!names.table.empty()) {
    RunInputs inputs;
    LoadTable(map, names.table, inputs);
    table = &map;
  }
  const InstrumentSurvey survey = SurveyModule(importer, names.module);
  WriteInstrumentSurvey(names.module, survey, table, console);
}

}  // namespace trackconv
