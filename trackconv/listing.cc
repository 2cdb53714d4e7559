/*
 * Turns a module's survey into text: the listing on the console, notes for the user and a first
 * table to edit. ListInstruments drives the listing: it loads the table if one is named, surveys
 * the module, writes the rows and then fails if a listed entry holds no patch byte. Listed decides
 * which entries count in the rows, the starting table and that last check, so the three agree. The
 * heading and the rows are built apart from the same column widths and must change together.
 */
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

// A number wider than its column stays whole and pushes the rest of the line right; no digit is
// cut.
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
  const std::string words = PatchWords(patch);
  return words.empty() ? "beyond General MIDI, passed on as it is" : words;
}

// "1,4,5", "1-4,7": the channels as trackers number them, three or more in a row as a range;
// where that is still wider than its column, the digits alone ("124578"), so the columns after
// it stay in place.
std::string ChannelList(std::uint16_t channels) {
  // The bounds test comes before the shift, so asking for channel -1 or the one past the last is
  // simply false. The run scans below rely on that to stop at both ends.
  const auto has = [&](int c) { return c >= 0 && c < kSourceChannels && (channels >> c & 1u); };
  std::string list;
  std::string digits;
  for (int c = 0; c < kSourceChannels; ++c) {
    if (!has(c)) continue;
    digits += static_cast<char>('1' + c);
    // Only the last channel of a run gets past this line, so each run is written once. With bits
    // 0, 1, 2 and 6 set, c = 2 walks back to 0 and writes "1-3", then c = 6 adds ",7".
    if (has(c + 1)) continue;  // the run goes on
    int first = c;
    while (has(first - 1)) --first;
    if (!list.empty()) list += ',';
    if (c - first >= 2) {
      list += std::to_string(first + 1) + "-" + std::to_string(c + 1);
    } else {
      for (int d = first; d <= c; ++d) {
        if (d != first) list += ',';
        list += std::to_string(d + 1);
      }
    }
  }
  // Six channels in pairs, "1,2,4,5,7,8", take 11 characters against the column's 9, so the digits
  // go out instead.
  return list.size() <= kChannelsColumn ? list : digits;
}

// Why an entry no note plays is listed: a cell takes it, and the conversion checks its patch.
bool Listed(const InstrumentSurvey& survey, std::size_t entry) {
  return survey.notes[entry] != 0 || survey.uses[entry] != EntryUse::kUnused;
}

// Gives empty text for an entry that notes play; callers ask only when the note count is 0.
std::string_view WhyListed(EntryUse use) {
  switch (use) {
    case EntryUse::kBeforeAnyInstrument:
      return "before any instrument";
    case EntryUse::kChannelStart:
      return "before any instrument change";
    case EntryUse::kWithoutNotes:
      return "named, no notes";
    case EntryUse::kUnused:
    case EntryUse::kNotes:
      break;
  }
  return {};
}

std::string SoundOf(const InstrumentSurvey& survey, std::size_t entry) {
  // An entry without a record still has a default element in sounds, so this test must come first,
  // or the listing would describe a sound that the module doesn't hold.
  if (survey.records[entry].empty()) return "no record";
  return DescribeFmSound(survey.sounds[entry]);
}

// The lowest entry listed before this one whose record is the same, byte for byte.
std::string SameAs(const InstrumentSurvey& survey, std::size_t entry) {
  // Two missing records compare equal, so without this return such entries would be called the
  // same instrument.
  if (survey.records[entry].empty()) return {};
  for (std::size_t earlier = 0; earlier < entry; ++earlier) {
    // Unlisted entries are passed over, so the number given always has a row of its own higher up.
    if (Listed(survey, earlier) && survey.records[earlier] == survey.records[entry]) {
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
        std::pair{"same as", kSameAsColumn + (survey.hasNames ? 0 : 1)},
        std::pair{"name", kNameColumn}}) {
    // The name column is last in the list, so leaving the loop here drops nothing else.
    if (std::string_view(text) == "name" && !survey.hasNames) break;
    line += ' ';
    line += LeftAligned(text, width);
  }
  // The two blanks match the two that InstrumentLine puts before the patch.
  if (table != nullptr) line += "  patch";
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string InstrumentLine(const InstrumentSurvey& survey, std::size_t entry,
                           const InstrumentMap* table) {
  // Without notes the key bounds are still 0, and "0-0" would read as a real range; a lone "-"
  // stands there instead.
  const bool played = survey.notes[entry] != 0;
  const std::string keys = played ? std::to_string(survey.lowestKey[entry]) + "-" +
                                        std::to_string(survey.highestKey[entry])
                                  : "-";
  std::string line = RightAligned(static_cast<long>(entry), kEntryColumn);
  line += ' ';
  line += RightAligned(survey.notes[entry], kNotesColumn);
  for (const auto& [text, width] : {std::pair{ChannelList(survey.channels[entry]), kChannelsColumn},
                                    std::pair{keys, kKeysColumn}}) {
    line += ' ';
    line += LeftAligned(text, width);
  }
  // "same as 127" is a column wider, which only a format without names (HSC) can need.
  const std::size_t sameAsWidth = kSameAsColumn + (survey.hasNames ? 0 : 1);
  line += ' ';
  if (played) {
    line += LeftAligned(SoundOf(survey, entry), kSoundColumn);
    line += ' ';
    line += LeftAligned(SameAs(survey, entry), sameAsWidth);
  } else {
    // The reason runs across the sound column, the blank and the "same as" column: 17 + 1 + 10 =
    // 28 with names, 29 without. "before any instrument change" has 28 characters, so it fits and
    // the name stays in place.
    line += LeftAligned(std::string(WhyListed(survey.uses[entry])), kSoundColumn + 1 + sameAsWidth);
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
  // This comes whether or not a table is loaded. An entry with an empty name gets no suggestion.
  if (const std::optional<int> program = SuggestedProgram(survey.names[entry])) {
    line += "  suggested ";
    line += std::to_string(*program);
    line += ' ';
    line += PatchWords(*program);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

// When the reader stopped counting, only "more than" the grid can be said. Otherwise the number
// held is given if it exceeds the grid, and if it doesn't, the converted count alone is enough.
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

// Writes the module's line with the notes joined on by "; ", then the heading, then a row for each
// listed entry in rising order. A null table leaves out the patch column.
void WriteInstrumentSurvey(std::string_view moduleName, const InstrumentSurvey& survey,
                           const InstrumentMap* table, Console& console,
                           const std::vector<std::string>& notes) {
  std::string line = ShownFileName(moduleName) + ": " + DescribeModule(survey.module);
  for (const std::string& note : notes) line += "; " + note;
  console.WriteLine(line);
  console.WriteLine(Heading(survey, table));
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (Listed(survey, entry)) console.WriteLine(InstrumentLine(survey, entry, table));
  }
}

namespace {

// Keys no higher than C of octave 3 (PRQ key 36, MIDI note 47 or 48): a bass line.
constexpr int kHighestBassKey = 36;
constexpr int kBassProgram = 33;  // Electric Bass (finger), the word "bass"'s

// What the comment may hold: printable ASCII but the blank (a new field) and the comma.
std::string CommentText(std::string_view text) {
  // Each byte gives exactly one character: "lead, 2" becomes "lead.-2", and a letter stored as two
  // UTF-8 bytes becomes two dots.
  std::string comment;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == ' ') {
      comment += '-';
    } else if (byte < 0x21 || byte > 0x7E || c == ',') {
      comment += '.';
    } else {
      comment += c;
    }
  }
  return comment;
}

// The name decides first, and may give a percussion entry above 127. Next comes the range of keys,
// tested only for a played entry, since an unplayed one's highest key is 0 and would pass for a
// bass.
int StartingNumber(const InstrumentSurvey& survey, std::size_t entry) {
  if (const std::optional<int> program = SuggestedProgram(survey.names[entry])) return *program;
  if (survey.notes[entry] != 0 && survey.highestKey[entry] <= kHighestBassKey) return kBassProgram;
  return 0;
}

}  // namespace

std::vector<std::string> NotesForTheUser(const InstrumentSurvey& survey,
                                         std::optional<std::size_t> tableNumbers,
                                         bool withPatterns) {
  std::vector<std::string> notes;
  const ModuleFacts& module = survey.module;
  // The open-ended case goes first because no exact surplus can be worked out for it. Otherwise 23
  // patterns held against a grid of 20 are reported as 3.
  if (withPatterns && module.morePatterns) {
    notes.push_back("patterns past the 20th not converted");
  } else if (withPatterns && module.patternsHeld > kGridPatterns) {
    notes.push_back(Counted(module.patternsHeld - kGridPatterns, "pattern") +
                    " past the 20th not converted, " + Counted(module.ordersPastGrid, "order") +
                    " naming them");
  }
  std::optional<std::size_t> highest;
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (survey.notes[entry] == 0) continue;
    // Entries are visited in rising order, so the last one stored is the highest that notes play.
    highest = entry;
    const bool noRecord = survey.records[entry].empty();
    if (noRecord || IsSilentOnTheChip(survey.sounds[entry])) {
      notes.push_back("entry " + std::to_string(entry) +
                      (noRecord ? " has no instrument record, " : " is silent on the chip, ") +
                      Counted(static_cast<std::size_t>(survey.notes[entry]), "note"));
    }
  }
  // Entries count from 0, so a table of 10 numbers covers 0 to 9 and a highest entry of 10 sets
  // this off. It needs both a loaded table and at least one note.
  if (tableNumbers && highest && *highest >= *tableNumbers) {
    notes.push_back("the table has " + Counted(*tableNumbers, "number") + ", the notes use entry " +
                    std::to_string(*highest));
  }
  return notes;
}

// Writes one line per entry from 0 to the highest listed one: the number, an apostrophe and a
// comment. If nothing is listed, highest stays 0 and the table is a single unused line.
std::string StartingTable(const InstrumentSurvey& survey) {
  std::size_t highest = 0;
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (Listed(survey, entry)) highest = entry;
  }
  std::string table;
  for (std::size_t entry = 0; entry <= highest; ++entry) {
    if (!Listed(survey, entry)) {
      // Unused entries need their line too: the k-th number fills entry k, so a gap would shift
      // all later numbers down.
      table += "0'unused\r\n";
      continue;
    }
    std::string about = survey.names[entry];
    if (!about.empty()) about += ' ';
    about += survey.notes[entry] != 0 ? SoundOf(survey, entry)
                                      : std::string(WhyListed(survey.uses[entry]));
    std::string channels = ChannelList(survey.channels[entry]);
    for (char& c : channels) {
      // CommentText would turn the commas into dots; this way "1,4,5" stays readable as "1+4+5".
      if (c == ',') c = '+';
    }
    about += " ch" + channels;
    // An entry named "Organ" that has cells but no notes, on channel bit 1, gives
    // "16'Organ-named.-no-notes-ch2".
    table += std::to_string(StartingNumber(survey, entry)) + "'" + CommentText(about) + "\r\n";
  }
  return table;
}

void ListInstruments(FormatImporter& importer, const InstrumentsNames& names, InstrumentMap& map,
                     Console& console) {
  if (names.module.empty()) RaiseFatalError(kBadFileNameOrNumber);
  const InstrumentMap* table = nullptr;
  std::optional<std::size_t> numbers;
  // Loading the table before the survey means an unusable table ends the run before the module is
  // read. Without a table name, both table and numbers stay unset, which drops the patch column,
  // the note on the table's length and the final check.
  if (!names.table.empty()) {
    RunInputs inputs;
    numbers = LoadTable(map, names.table, inputs);
    table = &map;
  }
  const InstrumentSurvey survey = SurveyModule(importer, names.module);
  // Pattern notes are turned off here because the module's own line already gives those counts.
  WriteInstrumentSurvey(names.module, survey, table, console,
                        NotesForTheUser(survey, numbers, false));
  // The run ends as the conversion would: an entry a cell takes that holds no patch byte.
  if (table == nullptr) return;
  // Checked after the listing is written, so the user can see the offending row first. A bad
  // number in an entry that isn't listed doesn't end the run.
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    const int patch = table->entries[entry];
    if (Listed(survey, entry) && (patch < 0 || patch > 255)) {
      EnterStep(RunStep::kModule);
      RaiseFatalError(kIllegalFunctionCall);
    }
  }
}

}  // namespace trackconv
