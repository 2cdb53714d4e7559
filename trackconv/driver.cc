#include "trackconv/driver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "trackconv/batch.h"
#include "trackconv/command_tail.h"
#include "trackconv/conversion.h"
#include "trackconv/fatal.h"
#include "trackconv/listing.h"
#include "trackconv/patch_list.h"
#include "trackconv/playback.h"
#include "trackconv/process.h"
#include "trackconv/song_names.h"
#include "trackconv/text.h"

#ifndef ADCONV_VERSION
#define ADCONV_VERSION "0.0.0"
#endif

namespace trackconv {
namespace {

// The first words of the modes that take names as the shell gives them.
constexpr std::array<std::string_view, 3> kShellWordsModes{"--MIDI", "--INSTRUMENTS",
                                                           "--MAKE-TABLE"};

void WriteTableHelp(Console& console) {
  console.WriteLine("Instrument Conversion Tables:");
  console.WriteLine("    A plain text file with a list of numbers, the numbers");
  console.WriteLine("being General MIDI Instrument Patches.");
  console.WriteLine();
}

// The screen of "/?", as it always was.
void ShowHelp(Console& console) { WriteTableHelp(console); }

void ShowUsage(const ProgramProfile& profile, Console& console) {
  const std::string word(profile.formatWord);
  console.WriteLine("Format:");
  console.WriteLine("       " + std::string(profile.programName) + " [" + word + "] [PRQ] [TAB]");
  console.WriteLine();
  console.WriteLine("Key:");
  console.WriteLine("       [" + word + "] - The " + word + " File to Convert");
  console.WriteLine("       [PRQ] - The PRQ File to Save");
  console.WriteLine("       [TAB] - The Instrument Conversion Tables");
  console.WriteLine();
}

// The screen of --help: the usage, the table, then what else the program does.
void ShowLongHelp(const ProgramProfile& profile, Console& console) {
  ShowUsage(profile, console);
  WriteTableHelp(console);
  console.WriteLine("Options:");
  console.WriteLine("       --help                    This screen");
  console.WriteLine("       --version                 The version");
  console.WriteLine("       --instruments SONG [TAB]  The instruments the song's notes use: their");
  console.WriteLine("                                 channels, keys and sound, and the patches");
  console.WriteLine("                                 the table gives them; writes nothing");
  console.WriteLine("       --make-table SONG [TAB]   A starting table for the song, at TAB or");
  console.WriteLine("                                 beside it; never over an existing file");
  console.WriteLine("       --patches [WORD]          The General MIDI programs, numbered as the");
  console.WriteLine("                                 table counts; with WORD, those it names");
  console.WriteLine(
      "       --midi SONG MIDFILE [TAB] A General MIDI preview of the conversion, to");
  console.WriteLine("                                 hear the table's patches; without TAB, the");
  console.WriteLine("                                 TAB file beside the song");
  console.WriteLine("       --batch [--table TAB] [--midi] [--force] SONG...");
  console.WriteLine("                                 Each song to the PRQ file beside it (and");
  console.WriteLine("                                 with --midi its preview, the .mid file),");
  console.WriteLine("                                 with TAB or the TAB file beside it; one");
  console.WriteLine("                                 that holds what the song makes is up to");
  console.WriteLine("                                 date, one newer than its song and table");
  console.WriteLine("                                 kept; --force replaces it all the same");
  console.WriteLine("       Names of --instruments, --make-table, --midi and --batch are taken");
  console.WriteLine("       as the shell gives them.");
  console.WriteLine();
  console.WriteLine("More in the manual page: " +
                    ManualReference(AsciiLowerCase(profile.programName)));
  console.WriteLine();
}

void ShowVersion(const ProgramProfile& profile, Console& console) {
  console.WriteLine(std::string(profile.programName) + " version " + ADCONV_VERSION);
}

// The screen of a single run's job: "Importing AMD...Done!", then "Saving PRQ...Done!" for
// each output (MIDI, TAB); a preview first tells of the orders it skips.
class RunScreen final : public JobProgress {
 public:
  RunScreen(const ProgramProfile& profile, const SongJob& job, Console& console)
      : formatWord_(profile.formatWord),
        converts_(job.reading == ModuleReading::kConvertAndSurvey),
        console_(console) {}

  void Reading() override { console_.Write("Importing " + std::string(formatWord_) + "..."); }
  void Read(const Song& /*song*/, const JobOutcome& outcome) override {
    console_.WriteLine("Done!");
    // A conversion tells what a batch line would; a starting table has its own comments.
    if (converts_) notes_ = NotesForTheUser(outcome, true);
  }
  void Saving(const JobOutput& output, const Song& song) override {
    std::string_view word = "PRQ";
    if (output.kind == OutputKind::kMidiPreview) {
      word = "MIDI";
      const std::size_t skipped = PlaySong(song.play, song.grid).ordersSkipped;
      if (skipped != 0) {
        console_.WriteLine(Counted(skipped, "order") + " past pattern " +
                           std::to_string(kPatternCount) + " skipped");
      }
    } else if (output.kind == OutputKind::kStartingTable) {
      word = "TAB";
    }
    console_.Write("Saving " + std::string(word) + "...");
  }
  void Settled(const JobOutput& /*output*/, const SettledOutput& /*settled*/) override {
    console_.WriteLine("Done!");
  }
  /// What a batch line adds after its "Done!", in its words, on a line of its own.
  void WriteNotes() {
    if (notes_.empty()) return;
    std::string line = "(";
    for (std::size_t n = 0; n < notes_.size(); ++n) line += (n == 0 ? "" : "; ") + notes_[n];
    console_.WriteLine(line + ")");
  }

 private:
  std::string_view formatWord_;
  bool converts_;
  Console& console_;
  std::vector<std::string> notes_;
};

// Runs a single run's job with its screen, which ends with an empty line.
void RunWithScreen(const ProgramProfile& profile, const SongJob& job, Workspace& workspace,
                   FormatImporter& importer, Console& console) {
  RunScreen screen(profile, job, console);
  RunSongJob(importer, workspace, job, screen);
  screen.WriteNotes();
  console.WriteLine();
}

// A run of three names: the module, the PRQ file, the table. A file named exactly as typed is
// taken before the upper-cased name's lookup: with tune.amd and TUNE.AMD side by side,
// "tune.amd" is tune.amd.
void ConvertThreeNames(const ProgramProfile& profile, std::string_view tail,
                       std::string_view typedTail, Workspace& workspace, FormatImporter& importer,
                       Console& console) {
  const SongJob job = ThreeNamesJob(SplitArguments(tail), SplitArguments(typedTail));
  RunWithScreen(profile, job, workspace, importer, console);
}

// --midi SONG MIDFILE [TAB]: the song's preview, with the names as the shell gave them; the
// table is the one beside the song unless one is named.
void ConvertToMidi(const ProgramProfile& profile, const std::vector<std::string>& arguments,
                   Workspace& workspace, FormatImporter& importer, Console& console) {
  if (arguments.size() < 3 || arguments.size() > 4) RaiseFatalError(kIllegalFunctionCall);
  SongJob job;
  job.module = arguments[1];
  job.table = arguments.size() == 4 ? arguments[3] : TableNameFor(job.module);
  job.reading = ModuleReading::kConvertAndSurvey;
  job.outputs.push_back({OutputKind::kMidiPreview, arguments[2]});
  RunWithScreen(profile, job, workspace, importer, console);
}

// --instruments SONG [TAB], with the names as the shell gave them.
void ListInstrumentsOfWords(const std::vector<std::string>& arguments, Workspace& workspace,
                            FormatImporter& importer, Console& console) {
  if (arguments.size() > 3) RaiseFatalError(kIllegalFunctionCall);
  InstrumentsNames names;
  if (arguments.size() > 1) names.module = arguments[1];
  if (arguments.size() > 2) names.table = arguments[2];
  ListInstruments(importer, names, workspace, console);
  console.WriteLine();
}

// --make-table SONG [TAB]: a starting table for the song, at TAB or beside the song; never over
// an existing file, since a table is hand work.
void MakeTable(const ProgramProfile& profile, const std::vector<std::string>& arguments,
               Workspace& workspace, FormatImporter& importer, Console& console) {
  if (arguments.size() < 2 || arguments.size() > 3) RaiseFatalError(kIllegalFunctionCall);
  SongJob job;
  job.module = arguments[1];
  job.reading = ModuleReading::kSurvey;
  job.outputs.push_back({OutputKind::kStartingTable,
                         arguments.size() == 3 ? arguments[2] : TableNameFor(job.module)});
  RunWithScreen(profile, job, workspace, importer, console);
}

// The modes that take their names as the shell gives them: not upper-cased, blanks allowed.
void RunWords(const ProgramProfile& profile, const std::vector<std::string>& arguments,
              Console& console) {
  WriteTitle(profile, console);
  const auto workspace = std::make_unique<Workspace>();
  const std::unique_ptr<FormatImporter> importer = profile.makeImporter();
  if (EqualIgnoringAsciiCase(arguments.front(), "--MIDI")) {
    return ConvertToMidi(profile, arguments, *workspace, *importer, console);
  }
  if (EqualIgnoringAsciiCase(arguments.front(), "--MAKE-TABLE")) {
    return MakeTable(profile, arguments, *workspace, *importer, console);
  }
  ListInstrumentsOfWords(arguments, *workspace, *importer, console);
}

// --instruments SONG [TAB]: the listing, with the table's patches when one is named.
void ListInstrumentsOfTail(std::string_view tail, Workspace& workspace, FormatImporter& importer,
                           Console& console) {
  ListInstruments(importer, SplitInstrumentsTail(tail), workspace, console);
  console.WriteLine();
}

// --patches [WORD]: the General MIDI programs, or those whose name holds the word.
void ListPatches(std::string_view tail, Console& console) {
  WritePatchList(PatchesWord(tail), console);
  console.WriteLine();
}

// The line after a job's report that names the file its step was about: "TAB file:
// MISSING.TAB", "HSC file: HOBBITS.AMD (an AMD module: adconva converts it)".
std::string NamedFileLine(const ProgramProfile& profile, const JobFailure& failure) {
  std::string role(profile.formatWord);
  std::string name = failure.name;
  bool isTheSong = failure.role == FileRole::kSong;
  // A cell's entry outside 0-255 fails in the module's step; the number is the table's.
  if (isTheSong && failure.number == kIllegalFunctionCall && failure.table) {
    isTheSong = false;
    role = "TAB";
    name = *failure.table;
  } else if (failure.role == FileRole::kTable) {
    role = "TAB";
  } else if (failure.role == FileRole::kPrq) {
    role = "PRQ";
  } else if (failure.role == FileRole::kMidi) {
    role = "MIDI";
  }
  std::string line = role + " file: " + (name.empty() ? "none named" : ShownFileName(name));
  if (isTheSong && failure.number == kTypeMismatch) {
    const std::string other = OtherProgramsModule(profile, failure.name);
    if (!other.empty()) line += " (" + other + ")";
  }
  return line;
}

void ReportFatalError(const FatalError& error, std::string_view programName, Console& console,
                      const std::string& namedFile = {}) {
  console.Write(FormatFatalReport(error, programName).view());
  if (!namedFile.empty()) console.WriteLine(namedFile);
  if (console.IsInteractive()) {
    console.WriteLine();
    console.Write("Hit any key to return to system");
    console.WaitForKey();
    console.WriteLine();
  }
}

// The working storage, taken before the tail is looked at, so that a run without the memory
// for it ends before any screen; set up (its grid all zero bytes) only where the run converts
// or lists: the version and the help screens would spend most of their time clearing it.
class WorkingStorage {
 public:
  WorkingStorage() : bytes_(std::make_unique_for_overwrite<std::byte[]>(sizeof(Workspace))) {}
  WorkingStorage(const WorkingStorage&) = delete;
  WorkingStorage& operator=(const WorkingStorage&) = delete;
  ~WorkingStorage() {
    if (workspace_ != nullptr) workspace_->~Workspace();
  }
  Workspace& operator*() {
    if (workspace_ == nullptr) workspace_ = new (bytes_.get()) Workspace();
    return *workspace_;
  }

 private:
  static_assert(alignof(Workspace) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  std::unique_ptr<std::byte[]> bytes_;
  Workspace* workspace_ = nullptr;
};

void RunPreparedTail(const ProgramProfile& profile, std::string_view rawTail, Console& console) {
  // The working storage exists before the tail is looked at; without it nothing is shown.
  WorkingStorage workspace;
  const std::unique_ptr<FormatImporter> importer = profile.makeImporter();

  const std::string tail = PrepareCommandTail(rawTail);
  const Screen screen = ChooseScreen(tail);
  // Every screen but the version's starts with the title, before anything can fail.
  if (screen == Screen::kVersion) return ShowVersion(profile, console);
  WriteTitle(profile, console);
  switch (screen) {
    case Screen::kShortHelp:
      return ShowHelp(console);
    case Screen::kLongHelp:
      return ShowLongHelp(profile, console);
    case Screen::kInstruments:
      return ListInstrumentsOfTail(tail, *workspace, *importer, console);
    case Screen::kPatches:
      return ListPatches(tail, console);
    case Screen::kVersion:
      return;
    case Screen::kUsage:
      return ShowUsage(profile, console);
    case Screen::kConversion:
      return ConvertThreeNames(profile, tail, TypedCommandTail(rawTail), *workspace, *importer,
                               console);
  }
}

// Runs `body`, reporting the failure that ends it; every allocation of a run happens inside.
template <class Body>
int RunReported(const ProgramProfile& profile, Console& console, const Body& body) {
  EnterStep(RunStep::kCommandLine);
  StartRunsFileMemory();
  try {
    body();
    return 0;
  } catch (const JobFailure& failure) {
    // Named as the run used it; a line for every failure of a file's step.
    std::string line;
    try {
      line = NamedFileLine(profile, failure);
    } catch (const std::bad_alloc&) {
      line.clear();
    }
    ReportFatalError(failure, profile.programName, console, line);
    return failure.number;
  } catch (const FatalError& error) {
    ReportFatalError(error, profile.programName, console);
    return error.number;
  } catch (const std::bad_alloc&) {
    const FatalError error{kOutOfMemory, CallSiteOf(SourcePlace::Current())};
    ReportFatalError(error, profile.programName, console);
    return error.number;
  }
}

const ProgramProfile* runningProgram = nullptr;

// Reached when a failure cannot even be carried to the report: with memory that short, the
// exception that would carry it cannot be made. It is reported here instead.
[[noreturn]] void ReportUncarriedFailure() {
  const FatalError error{kOutOfMemory, CallSiteOf(SourcePlace::Current())};
  ReportFatalError(error, runningProgram->programName, ProcessConsole());
  std::_Exit(error.number);
}

}  // namespace

int RunInvocation(const ProgramProfile& profile, std::string_view rawTail, Console& console) {
  return RunReported(profile, console, [&] { RunPreparedTail(profile, rawTail, console); });
}

bool AsksForShellWords(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  // "/?" anywhere still asks for the help, as under DOS.
  for (const std::string& word : arguments) {
    if (word.find("/?") != std::string::npos) return false;
  }
  return std::any_of(kShellWordsModes.begin(), kShellWordsModes.end(), [&](std::string_view mode) {
    return EqualIgnoringAsciiCase(arguments.front(), mode);
  });
}

int RunWordsInvocation(const ProgramProfile& profile, const std::vector<std::string>& arguments,
                       Console& console) {
  return RunReported(profile, console, [&] { RunWords(profile, arguments, console); });
}

int RunBatchInvocation(const ProgramProfile& profile, const std::vector<std::string>& arguments,
                       Console& console, unsigned workers) {
  // A batch runs unattended: even a failure before the first song waits for no key.
  QuietConsole quiet(console);
  int status = 0;
  const int failed =
      RunReported(profile, quiet, [&] { status = RunBatch(profile, arguments, quiet, workers); });
  return failed != 0 ? failed : status;
}

int RunConverter(const ProgramProfile& profile, int argc, char** argv) {
  PrepareProcess();
  runningProgram = &profile;
  std::set_terminate(ReportUncarriedFailure);
  Console& console = ProcessConsole();
  const std::vector<std::string> arguments = ProcessArguments(argc, argv);
  if (AsksForBatch(arguments)) {
    return RunBatchInvocation(profile, arguments, console, PrepareBatchWorkers());
  }
  if (AsksForShellWords(arguments)) return RunWordsInvocation(profile, arguments, console);
  return RunReported(profile, console, [&] {
    const std::string tail = ProcessCommandTail(argc, argv);
    RunPreparedTail(profile, tail, console);
  });
}

}  // namespace trackconv
