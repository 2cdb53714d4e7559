#pragma once
// One song's job as a value: the module, its table and the files it writes. The modes build
// jobs (a run of three names, --midi, --make-table, --instruments, each song of a batch) and
// the conversion unit runs them whole (RunSongJob, conversion.h), each step named for the
// report.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trackconv {

/// What a job's output is; its kind decides the writer and the rule for a file already there.
enum class OutputKind : std::uint8_t {
  kPrqFile,        ///< the converted song; replaces a PRQ file or an empty one
  kMidiPreview,    ///< the song as its players play it; replaces a preview or an empty file
  kStartingTable,  ///< a table for the song, from its survey; replaces nothing: a table is hand
                   ///< work
};

/// One file a job writes.
struct JobOutput {
  OutputKind kind = OutputKind::kPrqFile;
  std::string name;
};

/// What a job reads the module for: the survey of what its instruments play (the listing, a
/// starting table), or with it the converted song (its PRQ cells and play rules), in one reading:
/// every conversion tells what the survey shows (the notes on a single run's screen and on a
/// batch's line).
enum class ModuleReading : std::uint8_t { kSurvey, kConvertAndSurvey };

struct SharedTable;  // conversion.h: a table loaded once for many jobs

struct SongJob {
  std::string module;
  /// The TAB file to load, as named (an empty name fails as any bad name does); none where the
  /// job takes no table (a starting table, a listing with no table named) or `sharedTable`.
  std::optional<std::string> table;
  const SharedTable* sharedTable = nullptr;
  ModuleReading reading = ModuleReading::kConvertAndSurvey;
  std::vector<JobOutput> outputs;  ///< in the order they are written
  /// A batch without --force: an output that holds exactly what the job makes is up to date
  /// and not written; one that differs is kept where it is of its kind (not empty) and was
  /// written after both the song and its table, since it may hold a person's edits.
  bool judgesEarlierOutputs = false;
  /// A run of three names: the words as typed, before they were upper-cased. Each is taken
  /// instead of its upper-cased name where a file of exactly that name is there (tune.amd
  /// beside TUNE.AMD), looked up in its file's own step.
  struct TypedNames {
    std::string module;
    std::string table;
    std::string output;
  };
  std::optional<TypedNames> typed;
  /// Where given, raised in the same step as each output takes its name, so that a batch ended
  /// by a signal, whose saves then stand still, can say which of its files are at their names.
  std::atomic<unsigned>* namedFiles = nullptr;
};

}  // namespace trackconv
