#include "trackconv/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "trackconv/conversion.h"
#include "trackconv/dos_name.h"
#include "trackconv/fatal.h"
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

// The same song, converted by one worker; the screen waits for it in the order given.
struct Outcome {
  std::uint8_t number = 0;  // 0: done
};

// Converts one song as a single run would, into a workspace cleared first.
Outcome ConvertSong(FormatImporter& importer, Workspace& workspace, const std::string& song,
                    const InstrumentMap* sharedTable, FileIdentity sharedTableFile, bool midi) {
  try {
    workspace.Reset();
    RunInputs inputs;
    if (sharedTable != nullptr) {
      workspace.instruments = *sharedTable;
      inputs.Add(sharedTableFile);
    } else {
      LoadTable(workspace.instruments, TableNameFor(song), inputs);
    }
    ImportModule(importer, workspace, song, inputs);
    SaveSong(workspace, PrqFileOf, PrqNameFor(song), inputs);
    if (midi) SaveSong(workspace, MidiPreviewOf, MidiNameFor(song), inputs);
    return {};
  } catch (const FatalError& error) {
    return {error.number};
  } catch (const std::bad_alloc&) {
    return {kOutOfMemory};
  }
}

// The outcomes as the workers finish them, for the screen to take in order.
class Outcomes {
 public:
  explicit Outcomes(std::size_t count) : outcomes_(count) {}
  void Put(std::size_t index, Outcome outcome) {
    {
      const std::lock_guard lock(mutex_);
      outcomes_[index] = outcome;
    }
    ready_.notify_all();
  }
  Outcome Take(std::size_t index) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return outcomes_[index].has_value(); });
    return *outcomes_[index];
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::optional<Outcome>> outcomes_;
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
  WriteTitle(profile, console);
  std::size_t first = 1;
  std::optional<std::string> tableName;
  bool midi = false;
  for (;;) {
    if (!tableName && arguments.size() > first &&
        EqualIgnoringAsciiCase(arguments[first], "--TABLE")) {
      if (arguments.size() == first + 1) RaiseFatalError(kBadFileNameOrNumber);
      tableName = arguments[first + 1];
      first += 2;
    } else if (!midi && arguments.size() > first &&
               EqualIgnoringAsciiCase(arguments[first], "--MIDI")) {
      midi = true;
      first += 1;
    } else {
      break;
    }
  }
  const std::vector<std::string> songs(arguments.begin() + static_cast<std::ptrdiff_t>(first),
                                       arguments.end());
  if (songs.empty()) RaiseFatalError(kIllegalFunctionCall);

  // The one table, loaded once before any song; its failure ends the batch.
  InstrumentMap shared;
  FileIdentity sharedFile;
  if (tableName) {
    RunInputs inputs;
    LoadTable(shared, *tableName, inputs);
    sharedFile = inputs.files[0];
  }
  EnterStep(RunStep::kCommandLine);

  // Each worker converts, writes and flushes the next song not yet taken, with a workspace and
  // an importer of its own.
  Outcomes outcomes(songs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const auto workspace = std::make_unique<Workspace>();
    const std::unique_ptr<FormatImporter> importer = profile.makeImporter();
    for (std::size_t i; (i = next.fetch_add(1)) < songs.size();) {
      outcomes.Put(i, ConvertSong(*importer, *workspace, songs[i], tableName ? &shared : nullptr,
                                  sharedFile, midi));
    }
  };
  std::vector<std::thread> threads;
  const unsigned count =
      std::max(1u, std::min({workers, kMostBatchWorkers, static_cast<unsigned>(songs.size())}));
  for (unsigned w = 0; w < count; ++w) threads.emplace_back(work);

  std::size_t converted = 0;
  int status = 0;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const Outcome outcome = outcomes.Take(i);
    const std::string shown = ShownFileName(songs[i]);
    if (outcome.number == 0) {
      ++converted;
      const std::string prq = ShownFileName(PrqNameFor(songs[i]));
      console.WriteLine(shown + " -> " + prq +
                        (midi ? ", " + ShownFileName(MidiNameFor(songs[i])) : "") + ": Done!");
    } else {
      if (status == 0) status = outcome.number;
      console.WriteLine(shown + ": " + std::string(MessageFor(outcome.number)) + " (" +
                        std::to_string(outcome.number) + ")");
    }
  }
  for (std::thread& thread : threads) thread.join();
  console.WriteLine(std::to_string(converted) + " of " + Counted(songs.size(), "song") +
                    " converted");
  console.WriteLine();
  return status;
}

}  // namespace trackconv
