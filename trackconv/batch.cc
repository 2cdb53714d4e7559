#include "trackconv/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "trackconv/conversion.h"
#include "trackconv/dos_name.h"
#include "trackconv/fatal.h"
#include "trackconv/files.h"
#include "trackconv/listing.h"
#include "trackconv/midi_writer.h"
#include "trackconv/process.h"
#include "trackconv/prq_writer.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

// Where the song's extension starts (its dot), or the name's end where it has none.
std::size_t ExtensionStart(std::string_view song) {
  const std::size_t lastPart = song.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::size_t dot = song.find_last_of('.');
  return dot == std::string_view::npos || dot < lastPart ? song.size() : dot;
}

// The files a song writes, in the order it writes them: its PRQ file, then with --midi its
// preview.
std::vector<std::string> OutputNamesFor(std::string_view song, bool midi) {
  std::vector<std::string> names{PrqNameFor(song)};
  if (midi) names.push_back(MidiNameFor(song));
  return names;
}

// One output of a song: its name and, once the song is done, whether it was left as it was
// and its name as it stands on disk.
struct Output {
  std::string name;
  bool upToDate = false;
  std::string nameOnDisk;
};

// The same song, converted by one worker; the screen waits for it in the order given.
struct Outcome {
  std::uint8_t number = 0;  // 0: done
  std::string failedFile;   // the file that failed, where it is not the song
  std::vector<Output> outputs;
  std::vector<std::string> notes;  // what the user needs to know of a song converted
};

// What a worker needs to know of the batch.
struct BatchOptions {
  const InstrumentMap* sharedTable = nullptr;
  std::size_t sharedTableNumbers = 0;
  FileIdentity sharedTableFile;
  std::string sharedTableName;
  bool midi = false;
  bool force = false;
};

// Whether the output was written after both the song and its table: then it stands as the
// song would make it, or as a person edited it since, and is kept.
bool UpToDate(Output& output, const FileFacts& song, const FileFacts& table) {
  const FileFacts facts = LookAt(output.name);
  output.nameOnDisk = facts.nameOnDisk;
  return facts.exists && song.exists && table.exists && facts.modified > song.modified &&
         facts.modified > table.modified;
}

// Told of each output of a song as it is saved or kept, before the song is done.
using OutputSettled = std::function<void(const Output&)>;

// Converts one song as a single run would, into a workspace reset first.
Outcome ConvertSong(FormatImporter& importer, Workspace& workspace, const std::string& song,
                    const BatchOptions& options, const OutputSettled& settled) {
  Outcome outcome;
  for (std::string& name : OutputNamesFor(song, options.midi)) {
    outcome.outputs.push_back({std::move(name), false, {}});
  }
  const std::string table =
      options.sharedTable != nullptr ? options.sharedTableName : TableNameFor(song);
  const std::string* failed = &table;
  try {
    if (!options.force) {
      bool all = true;
      try {
        const FileFacts songFacts = LookAt(song);
        const FileFacts tableFacts = LookAt(table);
        for (Output& output : outcome.outputs) {
          output.upToDate = UpToDate(output, songFacts, tableFacts);
          all = all && output.upToDate;
        }
      } catch (const FatalError&) {
        // A name that cannot be looked at is no file to keep: the conversion's own steps
        // report it, each for its file.
        for (Output& output : outcome.outputs) output.upToDate = false;
        all = false;
      }
      if (all) return outcome;
    }
    workspace.Reset();
    RunInputs inputs;
    std::size_t tableNumbers = options.sharedTableNumbers;
    if (options.sharedTable != nullptr) {
      workspace.instruments = *options.sharedTable;
      inputs.Add(options.sharedTableFile);
    } else {
      tableNumbers = LoadTable(workspace.instruments, table, inputs);
    }
    failed = &song;
    // The song as the listing reads it, for what the user needs to know of it; before the
    // saves, so that a song whose files are saved has nothing left to do.
    outcome.notes = NotesForTheUser(ImportAndSurveyModule(importer, workspace, song, inputs),
                                    tableNumbers, true);
    for (Output& output : outcome.outputs) {
      if (!output.upToDate) {
        failed = &output.name;
        output.nameOnDisk =
            SaveSong(workspace, &output == &outcome.outputs.front() ? PrqFileOf : MidiPreviewOf,
                     output.name, inputs);
      }
      settled(output);
    }
    EnterStep(RunStep::kCommandLine);
    return outcome;
  } catch (const FatalError& error) {
    outcome.number = error.number;
  } catch (const std::bad_alloc&) {
    outcome.number = kOutOfMemory;
  }
  if (failed != &song) outcome.failedFile = *failed;
  return outcome;
}

// The files each song writes, each by its directory and its name with letter case folded,
// whatever path names it (`x.old`, `./x.old`, `sub/../x.old`): where a song's file is one an
// earlier song of the batch writes, the later one fails ("File already exists") and names the
// earlier. Decided before any song is converted, so that no outcome depends on which worker is
// faster.
std::vector<std::optional<std::size_t>> SongsWhoseFilesAreTaken(
    const std::vector<std::string>& songs, bool midi, std::vector<std::string>& takenFile) {
  std::map<std::string, std::size_t> writer;
  std::vector<std::optional<std::size_t>> takenBy(songs.size());
  takenFile.assign(songs.size(), {});
  for (std::size_t i = 0; i < songs.size(); ++i) {
    for (const std::string& file : OutputNamesFor(songs[i], midi)) {
      const auto [at, added] = writer.emplace(OutputFileKey(file), i);
      if (!added && !takenBy[i]) {
        takenBy[i] = at->second;
        takenFile[i] = file;
      }
    }
  }
  return takenBy;
}

// The outcomes as the workers finish them, for the screen to take in order, and the outputs
// each song has settled so far, for a batch ended before the song is done.
class Outcomes {
 public:
  explicit Outcomes(std::size_t count) : outcomes_(count), settled_(count) {}
  void Put(std::size_t index, Outcome outcome) {
    {
      const std::lock_guard lock(mutex_);
      outcomes_[index] = outcome;
    }
    ready_.notify_all();
  }
  void Settled(std::size_t index, const Output& output) {
    const std::lock_guard lock(mutex_);
    settled_[index].push_back(output);
  }
  Outcome Take(std::size_t index) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return outcomes_[index].has_value(); });
    return *outcomes_[index];
  }
  // The song's outcome if it is done; else what it has settled, if anything.
  std::optional<Outcome> SoFar(std::size_t index) {
    const std::lock_guard lock(mutex_);
    if (outcomes_[index]) return outcomes_[index];
    if (settled_[index].empty()) return std::nullopt;
    Outcome partial;
    partial.outputs = settled_[index];
    return partial;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::optional<Outcome>> outcomes_;
  std::vector<std::vector<Output>> settled_;
};

// The batch's lines, written in the songs' order: by the main thread, or by the thread that
// takes a signal ending the batch, which writes the songs done since and the count, and holds
// the screen for good.
class BatchScreen {
 public:
  BatchScreen(Console& console, const std::vector<std::string>& songs,
              const std::vector<std::optional<std::size_t>>& takenBy, bool midi)
      : console_(console), songs_(songs), takenBy_(takenBy), midi_(midi) {}

  // Song `index`'s line, the next in order.
  void Show(std::size_t index, const Outcome& outcome) {
    const std::lock_guard lock(mutex_);
    WriteLine(index, outcome);
    shown_ = index + 1;
  }

  int Status() {
    const std::lock_guard lock(mutex_);
    return status_;
  }

  void ShowCount() {
    const std::lock_guard lock(mutex_);
    WriteCount("");
  }

  // Every song done, or with a file at its name, that has no line yet, then the count. The
  // saves stand still by now: `namedFiles` says, for each song, how many of its files took
  // their names, also one whose song had no time to record it.
  void ShowInterrupted(Outcomes& outcomes, const std::vector<std::atomic<unsigned>>& namedFiles) {
    mutex_.lock();  // never given back: the run is ending
    for (std::size_t i = shown_; i < songs_.size(); ++i) {
      std::optional<Outcome> outcome = outcomes.SoFar(i);
      const auto saved = outcome ? std::count_if(outcome->outputs.begin(), outcome->outputs.end(),
                                                 [](const Output& o) { return !o.upToDate; })
                                 : 0;
      if (namedFiles[i].load() > static_cast<unsigned>(saved)) {
        // The next of its files, in the order the song writes them.
        if (!outcome) outcome = Outcome{};
        const std::string name = OutputNamesFor(songs_[i], midi_)[outcome->outputs.size()];
        outcome->outputs.push_back({name, false, name});
      }
      if (outcome) WriteLine(i, *outcome);
    }
    WriteCount(", interrupted");
  }

 private:
  void WriteLine(std::size_t index, const Outcome& outcome) {
    const std::string shown = ShownFileName(songs_[index]);
    if (outcome.number != 0) {
      if (status_ == 0) status_ = outcome.number;
      std::string line = shown + ": ";
      if (!outcome.failedFile.empty()) line += ShownFileName(outcome.failedFile) + ": ";
      line += std::string(MessageFor(outcome.number)) + " (" + std::to_string(outcome.number) + ")";
      if (takenBy_[index]) line += ", written for " + ShownFileName(songs_[*takenBy_[index]]);
      console_.WriteLine(line);
      return;
    }
    ++converted_;
    // Each output as it stands on disk; one a person kept newer than its song is kept.
    const bool allUpToDate = std::all_of(outcome.outputs.begin(), outcome.outputs.end(),
                                         [](const Output& output) { return output.upToDate; });
    std::string line = shown + " -> ";
    for (std::size_t o = 0; o < outcome.outputs.size(); ++o) {
      const Output& output = outcome.outputs[o];
      if (o != 0) line += ", ";
      line += ShownFileName(output.nameOnDisk);
      if (output.upToDate && !allUpToDate) line += " (up to date)";
    }
    line += allUpToDate ? ": up to date" : ": Done!";
    std::vector<std::string> notes = outcome.notes;
    // A song ended between its two files: the preview is not written.
    const std::vector<std::string> names = OutputNamesFor(songs_[index], midi_);
    if (outcome.outputs.size() < names.size()) {
      notes.push_back("ended before " + ShownFileName(names.back()));
    }
    for (std::size_t n = 0; n < notes.size(); ++n) line += (n == 0 ? " (" : "; ") + notes[n];
    if (!notes.empty()) line += ")";
    console_.WriteLine(line);
  }

  void WriteCount(std::string_view how) {
    console_.WriteLine(std::to_string(converted_) + " of " + Counted(songs_.size(), "song") +
                       " converted" + std::string(how));
    console_.WriteLine();
  }

  std::mutex mutex_;
  Console& console_;
  const std::vector<std::string>& songs_;
  const std::vector<std::optional<std::size_t>>& takenBy_;
  bool midi_;
  std::size_t shown_ = 0;
  std::size_t converted_ = 0;
  int status_ = 0;
};

}  // namespace

bool AsksForBatch(const std::vector<std::string>& arguments) {
  return !arguments.empty() && EqualIgnoringAsciiCase(arguments.front(), "--BATCH");
}

namespace {

// The song's name with its extension replaced: `upper` where the song's has an upper-case
// letter, else `lower`.
std::string BesideTheSong(std::string_view song, std::string_view lower, std::string_view upper) {
  const std::size_t start = ExtensionStart(song);
  const std::string_view extension = song.substr(std::min(start + 1, song.size()));
  const bool upperCase = std::any_of(extension.begin(), extension.end(), IsAsciiUpper);
  return std::string(song.substr(0, start)) + std::string(upperCase ? upper : lower);
}

}  // namespace

std::string PrqNameFor(std::string_view song) { return BesideTheSong(song, ".prq", ".PRQ"); }

std::string MidiNameFor(std::string_view song) { return BesideTheSong(song, ".mid", ".MID"); }

std::string TableNameFor(std::string_view song) {
  return std::string(song.substr(0, ExtensionStart(song))) + ".TAB";
}

int RunBatch(const ProgramProfile& profile, const std::vector<std::string>& arguments,
             Console& console, unsigned workers) {
  ExpectManySongs();
  WriteTitle(profile, console);
  std::size_t first = 1;
  std::optional<std::string> tableName;
  bool midi = false;
  bool force = false;
  // The options, each at most once, come before the songs.
  while (first < arguments.size()) {
    const std::string& word = arguments[first];
    if (!tableName && EqualIgnoringAsciiCase(word, "--TABLE")) {
      if (arguments.size() == first + 1) RaiseFatalError(kBadFileNameOrNumber);
      tableName = arguments[first + 1];
      first += 2;
    } else if (!midi && EqualIgnoringAsciiCase(word, "--MIDI")) {
      midi = true;
      first += 1;
    } else if (!force && EqualIgnoringAsciiCase(word, "--FORCE")) {
      force = true;
      first += 1;
    } else {
      break;
    }
  }
  std::vector<std::string> songs;
  for (std::size_t i = first; i < arguments.size(); ++i) {
    for (std::string& song : ExpandSongWildcards(arguments[i])) songs.push_back(std::move(song));
  }
  if (songs.empty()) RaiseFatalError(kIllegalFunctionCall);

  // The one table, loaded once before any song; its failure ends the batch.
  InstrumentMap shared;
  std::size_t sharedNumbers = 0;
  FileIdentity sharedFile;
  if (tableName) {
    RunInputs inputs;
    sharedNumbers = LoadTable(shared, *tableName, inputs);
    sharedFile = inputs.files[0];
  }
  EnterStep(RunStep::kCommandLine);

  BatchOptions options;
  options.sharedTable = tableName ? &shared : nullptr;
  options.sharedTableFile = sharedFile;
  options.sharedTableNumbers = sharedNumbers;
  options.sharedTableName = tableName.value_or("");
  options.midi = midi;
  options.force = force;
  std::vector<std::string> takenFile;
  const std::vector<std::optional<std::size_t>> takenBy =
      SongsWhoseFilesAreTaken(songs, midi, takenFile);

  // Each worker converts, writes and flushes the next song not yet taken, with a workspace and
  // an importer of its own.
  Outcomes outcomes(songs.size());
  BatchScreen screen(console, songs, takenBy, midi);
  std::vector<std::atomic<unsigned>> namedFiles(songs.size());
  const LastWordsOnEnding lastWords([&] { screen.ShowInterrupted(outcomes, namedFiles); });
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const auto workspace = std::make_unique<Workspace>();
    const std::unique_ptr<FormatImporter> importer = profile.makeImporter();
    for (std::size_t i; (i = next.fetch_add(1)) < songs.size();) {
      if (takenBy[i]) {
        outcomes.Put(i, {kFileAlreadyExists, takenFile[i], {}, {}});
        continue;
      }
      const auto settled = [&](const Output& output) { outcomes.Settled(i, output); };
      CountNamedFilesIn(&namedFiles[i]);
      outcomes.Put(i, ConvertSong(*importer, *workspace, songs[i], options, settled));
    }
    CountNamedFilesIn(nullptr);
  };
  std::vector<std::thread> threads;
  const unsigned count =
      std::min({workers, kMostBatchWorkers, static_cast<unsigned>(songs.size())});
  for (unsigned w = 0; w < count; ++w) {
    // A system that gives no more threads (a limit on memory or processes) leaves the batch
    // the workers it has; with none, the songs are converted here, one after another.
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) work();

  for (std::size_t i = 0; i < songs.size(); ++i) screen.Show(i, outcomes.Take(i));
  for (std::thread& thread : threads) thread.join();
  screen.ShowCount();
  return screen.Status();
}

}  // namespace trackconv
