/*
 * Turns what a module's reader found into a text listing: a summary line with any notes, a
 * heading, then a line for each listed table entry. ListInstruments runs a survey job with a
 * ListingScreen, whose Read hands the outcome to WriteInstrumentSurvey. Heading and InstrumentLine
 * lay out the same columns separately from shared widths, so a column changed in one must be
 * changed in the other. The instrument map travels as a pointer, and null leaves out the patch
 * column.
 */
#include "trackconv/listing.h"

#include <cstdint>
#include <optional>

#include "trackconv/conversion.h"
#include "trackconv/general_midi.h"
#include "trackconv/instrument_words.h"
#include "trackconv/survey_words.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

constexpr std::size_t kGridPatterns = kPatternCount;

// The columns' widths, so that the lines up to the name fit 80 columns.
constexpr std::size_t kEntryColumn = 3;
constexpr std::size_t kNotesColumn = 5;
constexpr std::size_t kChannelsColumn = kChannelListWidth;
constexpr std::size_t kKeysColumn = 7;
constexpr std::size_t kSoundColumn = 17;  // "decaying additive"; "held FM +12" fits too
constexpr std::size_t kSameAsColumn = 10;
constexpr std::size_t kNameColumn = 23;  // an AMD instrument name's length

// A number wider than its column is kept whole, so it pushes the rest of the line right instead of
// losing digits.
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
  // Map entries are signed 16-bit numbers, so both ends are checked before the patch is looked up.
  if (patch < 0 || patch > 255) return "not a patch byte: the conversion fails";
  const std::string words = PatchWords(patch);
  return words.empty() ? "beyond General MIDI, passed on as it is" : words;
}

// The lowest entry listed before this one whose record is the same, byte for byte.
std::string SameAs(const InstrumentSurvey& survey, std::size_t entry) {
  // Two empty records compare equal, so without this check entries that have no record would be
  // called the same as each other.
  if (survey.records[entry].empty()) return {};
  for (std::size_t earlier = 0; earlier < entry; ++earlier) {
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
    // The name is the last pair, so leaving the loop here drops no other column.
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
  const bool played = survey.notes[entry] != 0;
  // The lowest and highest keys stay 0 until a note is counted; the dash keeps an unplayed entry
  // from reading as key 0.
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
    // The reason takes the room of the sound and same-as columns and the blank between them: 17 +
    // 1 + 10 = 28 with names, 29 without. The columns after it therefore start where they do on a
    // played entry's line.
    line += LeftAligned(std::string(WhyListed(survey.uses[entry])), kSoundColumn + 1 + sameAsWidth);
  }
  if (survey.hasNames) {
    line += ' ';
    line += LeftAligned(survey.names[entry], kNameColumn);
  }
  if (table != nullptr) {
    const int patch = table->entries[entry];
    const int move = table->moves[entry];
    line += "  ";
    line += RightAligned(patch, 3);
    // The entry's move right after its number, as the table writes it: "33+12".
    if (move > 0) line += '+';
    // A negative number brings its own sign, so only a positive move needs the plus added: 33
    // moved by -12 shows as "33-12", and a move of 0 shows nothing.
    if (move != 0) line += std::to_string(move);
    line += ' ';
    line += PatchMeaning(patch);
  }
  // An empty name suggests nothing, so an unnamed entry gets no suggestion.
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

// Builds one phrase from the facts, for example "AMD module, packed, 25 patterns, 20 converted, 30
// orders in the song, 3 of them past pattern 20".
std::string DescribeModule(const ModuleFacts& module) {
  std::string text = std::string(module.format) + " module, ";
  if (!module.storage.empty()) text += std::string(module.storage) + ", ";
  const std::string grid = std::to_string(kGridPatterns);
  // Tested before the count, because with this flag set the true number of patterns is not known.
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
                           const InstrumentMap* table, Console& console,
                           const std::vector<std::string>& notes) {
  std::string line = ShownFileName(moduleName) + ": " + DescribeModule(survey.module);
  // The notes share the summary's line, each after a semicolon, so the heading is always the
  // second line written.
  for (const std::string& note : notes) line += "; " + note;
  console.WriteLine(line);
  console.WriteLine(Heading(survey, table));
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (Listed(survey, entry)) console.WriteLine(InstrumentLine(survey, entry, table));
  }
}

std::vector<std::string> NotesForTheUser(const JobOutcome& outcome, bool withPatterns) {
  return NotesForTheUser(outcome.survey, outcome.tableNumbers, withPatterns,
                         outcome.tableLineFeedsAlone);
}

std::vector<std::string> NotesForTheUser(const InstrumentSurvey& survey,
                                         std::optional<std::size_t> tableNumbers, bool withPatterns,
                                         bool tableLineFeedsAlone) {
  std::vector<std::string> notes;
  const ModuleFacts& module = survey.module;
  // As in DescribeModule, the flag goes first: a number of patterns left out can be given only
  // when the total is known.
  if (withPatterns && module.morePatterns) {
    notes.push_back("patterns past the 20th not converted");
  } else if (withPatterns && module.patternsHeld > kGridPatterns) {
    notes.push_back(Counted(module.patternsHeld - kGridPatterns, "pattern") +
                    " past the 20th not converted, " + Counted(module.ordersPastGrid, "order") +
                    " naming them");
  }
  // Stays empty when no entry has a note, and then the table is not called too short.
  std::optional<std::size_t> highest;
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (survey.notes[entry] == 0) continue;
    highest = entry;
    // A missing record is reported as such, and the sound is judged only where there is a record
    // to judge.
    const bool noRecord = survey.records[entry].empty();
    if (noRecord || IsSilentOnTheChip(survey.sounds[entry])) {
      notes.push_back("entry " + std::to_string(entry) +
                      (noRecord ? " has no instrument record, " : " is silent on the chip, ") +
                      Counted(static_cast<std::size_t>(survey.notes[entry]), "note"));
    }
  }
  // Entries count from 0, so a table of 10 numbers fills entries 0 to 9 and a highest entry of 10
  // is already past it. Without a table count there is nothing to compare.
  if (tableNumbers && highest && *highest >= *tableNumbers) {
    notes.push_back("the table has " + Counted(*tableNumbers, "number") + ", the notes use entry " +
                    std::to_string(*highest));
    // Most often a table saved with Unix line ends, which end no number.
    if (tableLineFeedsAlone) {
      notes.push_back("the table's lines end in LF alone: its numbers ran together");
    }
  }
  return notes;
}

namespace {

// The listing's lines, written once the module is read: with the table's patches where one is
// named.
class ListingScreen final : public JobProgress {
 public:
  // Keeps a view and two references, so the name, map and console must outlive the screen.
  ListingScreen(std::string_view moduleName, const InstrumentMap& map, Console& console)
      : moduleName_(moduleName), map_(map), console_(console) {}

  void Read(const Song& /*song*/, const JobOutcome& outcome) override {
    // Without a table count the map is withheld, so its contents are not shown as patches. The
    // pattern notes are turned off because the summary line already gives those facts.
    WriteInstrumentSurvey(moduleName_, outcome.survey, outcome.tableNumbers ? &map_ : nullptr,
                          console_, NotesForTheUser(outcome, false));
  }

 private:
  std::string_view moduleName_;
  const InstrumentMap& map_;
  Console& console_;
};

}  // namespace

void ListInstruments(FormatImporter& importer, const InstrumentsNames& names, Workspace& workspace,
                     Console& console) {
  // Checked before the job is set up, so an empty module name never reaches RunSongJob.
  if (names.module.empty()) RaiseFatalError(kBadFileNameOrNumber);
  SongJob job;
  job.module = names.module;
  // An empty table name leaves the job's table unset instead of setting it to an empty name.
  if (!names.table.empty()) job.table = names.table;
  job.reading = ModuleReading::kSurvey;
  // The screen refers to the workspace's own map, so it shows what the map holds when Read is
  // called, not what it held here.
  ListingScreen screen(names.module, workspace.instruments, console);
  RunSongJob(importer, workspace, job, screen);
}

}  // namespace trackconv
