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
#include "trackconv/fatal.h"
#include "trackconv/listing.h"
#include "trackconv/process.h"
#include "trackconv/song_names.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

// One song's line as the batch tells it: its outputs as settled, or its failure and the file
// it was about (where it is not the song).
struct Outcome {
  std::uint8_t number = 0;  // 0: done
  std::string failedFile;
  bool kept = false;  // the failed file is an output kept for the edits it may hold
  std::vector<SettledOutput> outputs;
  std::vector<std::string> notes;  // what the user needs to know of a song converted
};

// What each song's job is, from the batch's options: the PRQ file beside it, then with --midi
// its preview; its own table beside it or the batch's; read for the notes on its line too.
SongJob BatchJobFor(const std::string& song, const SharedTable* sharedTable, bool midi,
                    bool force) {
  SongJob job;
  job.module = song;
  job.sharedTable = sharedTable;
  if (sharedTable == nullptr) job.table = TableNameFor(song);
  job.reading = ModuleReading::kConvertAndSurvey;
  job.outputs.push_back({OutputKind::kPrqFile, PrqNameFor(song)});
  if (midi) job.outputs.push_back({OutputKind::kMidiPreview, MidiNameFor(song)});
  job.judgesEarlierOutputs = !force;
  return job;
}

// Told of each output of a song as it is saved or kept, before the song is done.
using OutputSettled = std::function<void(const SettledOutput&)>;

// The notes for the song's line, taken once the module is read, so that a song whose files are
// saved has nothing left to do; each output as it settles.
class BatchSongProgress final : public JobProgress {
 public:
  BatchSongProgress(Outcome& outcome, const OutputSettled& settled)
      : outcome_(outcome), settled_(settled) {}
  void Read(const Song& /*song*/, const JobOutcome& read) override {
    outcome_.notes = NotesForTheUser(read, true);
  }
  void Settled(const JobOutput& /*output*/, const SettledOutput& settled) override {
    settled_(settled);
  }

 private:
  Outcome& outcome_;
  const OutputSettled& settled_;
};

// Converts one song as a single run would, into a workspace reset first.
Outcome ConvertSong(FormatImporter& importer, Workspace& workspace, const SongJob& job,
                    const OutputSettled& settled) {
  Outcome outcome;
  workspace.Reset();
  BatchSongProgress progress(outcome, settled);
  try {
    outcome.outputs = RunSongJob(importer, workspace, job, progress).outputs;
  } catch (const JobFailure& failure) {
    outcome.number = failure.number;
    // The file as it stands on disk, as the lines of the songs done name theirs.
    if (failure.role != FileRole::kSong) outcome.failedFile = NameOnDiskOf(failure.name);
    return outcome;
  }
  // An output kept for its edits: the song is not what its files hold, and a file that may not
  // be replaced is "File already exists" for the batch's status too.
  for (const SettledOutput& output : outcome.outputs) {
    if (output.how != SettledOutput::How::kKept) continue;
    outcome.number = kFileAlreadyExists;
    outcome.failedFile = output.nameOnDisk;
    outcome.kept = true;
    break;
  }
  return outcome;
}

// The files each song writes, each by its directory and its name with letter case folded,
// whatever path names it (`x.old`, `./x.old`, `sub/../x.old`): where a song's file is one an
// earlier song of the batch writes, the later one fails ("File already exists") and names the
// earlier. Decided before any song is converted, so that no outcome depends on which worker is
// faster.
std::vector<std::optional<std::size_t>> SongsWhoseFilesAreTaken(
    const std::vector<SongJob>& jobs, std::vector<std::string>& takenFile) {
  std::map<std::string, std::size_t> writer;
  std::vector<std::optional<std::size_t>> takenBy(jobs.size());
  takenFile.assign(jobs.size(), {});
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    for (const JobOutput& output : jobs[i].outputs) {
      const auto [at, added] = writer.emplace(OutputFileKeyOf(output), i);
      if (!added && !takenBy[i]) {
        takenBy[i] = at->second;
        takenFile[i] = output.name;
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
  void Settled(std::size_t index, const SettledOutput& output) {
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
  std::vector<std::vector<SettledOutput>> settled_;
};

// The batch's lines, written in the songs' order: by the main thread, or by the thread that
// takes a signal ending the batch, which writes the songs done since and the count, and holds
// the screen for good.
class BatchScreen {
 public:
  BatchScreen(Console& console, const std::vector<SongJob>& jobs,
              const std::vector<std::optional<std::size_t>>& takenBy)
      : console_(console), jobs_(jobs), takenBy_(takenBy) {}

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
    for (std::size_t i = shown_; i < jobs_.size(); ++i) {
      std::optional<Outcome> outcome = outcomes.SoFar(i);
      const auto saved = outcome ? std::count_if(outcome->outputs.begin(), outcome->outputs.end(),
                                                 [](const SettledOutput& o) {
                                                   return o.how == SettledOutput::How::kWritten;
                                                 })
                                 : 0;
      if (namedFiles[i].load() > static_cast<unsigned>(saved)) {
        // The next of its files, in the order the song writes them.
        if (!outcome) outcome = Outcome{};
        const std::string& name = jobs_[i].outputs[outcome->outputs.size()].name;
        outcome->outputs.push_back({name, SettledOutput::How::kWritten});
      }
      if (outcome) WriteLine(i, *outcome);
    }
    WriteCount(", interrupted");
  }

 private:
  void WriteLine(std::size_t index, const Outcome& outcome) {
    const std::string shown = ShownFileName(jobs_[index].module);
    if (outcome.number != 0) {
      if (status_ == 0) status_ = outcome.number;
      std::string line = shown + ": ";
      if (!outcome.failedFile.empty()) line += ShownFileName(outcome.failedFile) + ": ";
      if (outcome.kept) {
        line += "kept, newer than its song and table and not what they make (--force replaces it)";
      } else {
        line +=
            std::string(MessageFor(outcome.number)) + " (" + std::to_string(outcome.number) + ")";
      }
      if (takenBy_[index]) line += ", written for " + ShownFileName(jobs_[*takenBy_[index]].module);
      console_.WriteLine(line);
      return;
    }
    ++converted_;
    // Each output as it stands on disk; one that held the song's very bytes is up to date.
    const auto upToDate = [](const SettledOutput& output) {
      return output.how == SettledOutput::How::kUpToDate;
    };
    const bool allUpToDate = std::all_of(outcome.outputs.begin(), outcome.outputs.end(), upToDate);
    std::string line = shown + " -> ";
    for (std::size_t o = 0; o < outcome.outputs.size(); ++o) {
      const SettledOutput& output = outcome.outputs[o];
      if (o != 0) line += ", ";
      line += ShownFileName(output.nameOnDisk);
      if (upToDate(output) && !allUpToDate) line += " (up to date)";
    }
    line += allUpToDate ? ": up to date" : ": Done!";
    std::vector<std::string> notes = outcome.notes;
    // A song ended between its two files: the preview is not written.
    const std::vector<JobOutput>& outputs = jobs_[index].outputs;
    if (outcome.outputs.size() < outputs.size()) {
      notes.push_back("ended before " + ShownFileName(outputs.back().name));
    }
    for (std::size_t n = 0; n < notes.size(); ++n) line += (n == 0 ? " (" : "; ") + notes[n];
    if (!notes.empty()) line += ")";
    console_.WriteLine(line);
  }

  void WriteCount(std::string_view how) {
    console_.WriteLine(std::to_string(converted_) + " of " + Counted(jobs_.size(), "song") +
                       " converted" + std::string(how));
    console_.WriteLine();
  }

  std::mutex mutex_;
  Console& console_;
  const std::vector<SongJob>& jobs_;
  const std::vector<std::optional<std::size_t>>& takenBy_;
  std::size_t shown_ = 0;
  std::size_t converted_ = 0;
  int status_ = 0;
};

}  // namespace

bool AsksForBatch(const std::vector<std::string>& arguments) {
  return !arguments.empty() && EqualIgnoringAsciiCase(arguments.front(), "--BATCH");
}

namespace {

// The batch's options, each at most once, and its songs, the words' wildcards expanded.
struct BatchWords {
  std::optional<std::string> tableName;
  bool midi = false;
  bool force = false;
  std::vector<std::string> songs;
};

BatchWords ReadBatchWords(const std::vector<std::string>& arguments) {
  BatchWords words;
  // The options, anywhere among the songs before a "--"; after it, every word is a song.
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && !words.tableName && EqualIgnoringAsciiCase(word, "--TABLE")) {
      if (i + 1 == arguments.size()) RaiseFatalError(kBadFileNameOrNumber);
      words.tableName = arguments[++i];
      continue;
    }
    if (!optionsEnded && !words.midi && EqualIgnoringAsciiCase(word, "--MIDI")) {
      words.midi = true;
      continue;
    }
    if (!optionsEnded && !words.force && EqualIgnoringAsciiCase(word, "--FORCE")) {
      words.force = true;
      continue;
    }
    for (std::string& song : ExpandSongWildcards(word)) words.songs.push_back(std::move(song));
  }
  if (words.songs.empty()) RaiseFatalError(kIllegalFunctionCall);
  return words;
}

// Runs the jobs on up to `workers` threads, each converting, writing and flushing the next song
// not yet taken with a workspace and an importer of its own, while this thread writes the
// lines in the songs' order. Returns the batch's status.
int ConvertSongs(const ProgramProfile& profile, std::vector<SongJob> jobs, Console& console,
                 unsigned workers) {
  std::vector<std::string> takenFile;
  const std::vector<std::optional<std::size_t>> takenBy = SongsWhoseFilesAreTaken(jobs, takenFile);
  Outcomes outcomes(jobs.size());
  BatchScreen screen(console, jobs, takenBy);
  std::vector<std::atomic<unsigned>> namedFiles(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].namedFiles = &namedFiles[i];
  const LastWordsOnEnding lastWords([&] { screen.ShowInterrupted(outcomes, namedFiles); });
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const auto workspace = std::make_unique<Workspace>();
    const std::unique_ptr<FormatImporter> importer = profile.makeImporter();
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      if (takenBy[i]) {
        outcomes.Put(i, {kFileAlreadyExists, takenFile[i], false, {}, {}});
        continue;
      }
      const OutputSettled settled = [&](const SettledOutput& output) {
        outcomes.Settled(i, output);
      };
      outcomes.Put(i, ConvertSong(*importer, *workspace, jobs[i], settled));
    }
  };
  std::vector<std::thread> threads;
  const unsigned count = std::min({workers, kMostBatchWorkers, static_cast<unsigned>(jobs.size())});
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

  for (std::size_t i = 0; i < jobs.size(); ++i) screen.Show(i, outcomes.Take(i));
  for (std::thread& thread : threads) thread.join();
  // A signal that came while the songs were saved ends the batch with its own count, however
  // late a busy machine lets its thread run.
  AwaitAnEndingUnderWay();
  screen.ShowCount();
  return screen.Status();
}

}  // namespace

int RunBatch(const ProgramProfile& profile, const std::vector<std::string>& arguments,
             Console& console, unsigned workers) {
  StartBatchOfSongs();
  WriteTitle(profile, console);
  const BatchWords words = ReadBatchWords(arguments);
  // The one table, loaded once before any song; its failure ends the batch with a line that
  // names it, and the count.
  std::optional<SharedTable> shared;
  if (words.tableName) {
    try {
      shared = LoadSharedTable(*words.tableName);
    } catch (const FatalError& failure) {
      console.WriteLine(ShownFileName(NameOnDiskOf(*words.tableName)) + ": " +
                        std::string(MessageFor(failure.number)) + " (" +
                        std::to_string(failure.number) + ")");
      console.WriteLine("0 of " + Counted(words.songs.size(), "song") + " converted");
      console.WriteLine();
      return failure.number;
    }
  }
  std::vector<SongJob> jobs;
  for (const std::string& song : words.songs) {
    jobs.push_back(BatchJobFor(song, shared ? &*shared : nullptr, words.midi, words.force));
  }
  return ConvertSongs(profile, std::move(jobs), console, workers);
}

}  // namespace trackconv
