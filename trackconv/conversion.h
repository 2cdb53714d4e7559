#pragma once
// The one place where the song meets files: a song's job (song_job.h) run whole, each step
// named for the report (the table, the module, each output). The modes build the jobs; the
// driver runs one, the batch one for each of its songs.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackconv/command_tail.h"
#include "trackconv/console.h"
#include "trackconv/converted_song.h"
#include "trackconv/fatal.h"
#include "trackconv/files.h"
#include "trackconv/format_importer.h"
#include "trackconv/instrument_survey.h"
#include "trackconv/song_job.h"
#include "trackconv/workspace.h"

namespace trackconv {

/// The title a conversion's screen starts with: an empty line, "ADCONVA - AMD to PRQ Song
/// Converter", an empty line.
void WriteTitle(const ProgramProfile& profile, Console& console);

/// Loads the named TAB file into the map, noting the file among the run's inputs; gives how
/// many numbers it holds, and where asked whether its lines end in LF alone. The table's step.
std::size_t LoadTable(InstrumentMap& map, std::string_view tableName, RunInputs& inputs,
                      bool* lineFeedsAlone = nullptr);

/// A table loaded once for many jobs (a batch's --table): its numbers, and its file, which no
/// job's output may replace.
struct SharedTable {
  std::string name;
  InstrumentMap map;
  std::size_t numbers = 0;
  bool lineFeedsAlone = false;
  FileIdentity file;
};

/// Loads the named TAB file as the table's step, then goes back to the command line's.
SharedTable LoadSharedTable(std::string_view name);

/// What became of one of a job's outputs.
struct SettledOutput {
  enum class How : std::uint8_t {
    kWritten,
    kUpToDate,  ///< it held the very bytes the job makes: not written
    kKept,      ///< it differs, but was written after its song and table: it may hold edits
  };
  std::string nameOnDisk;  ///< as it stands on disk: an earlier file's letter case
  How how = How::kWritten;
};

/// What a job read and wrote.
struct JobOutcome {
  InstrumentSurvey survey;                  ///< where the job surveyed the module
  std::optional<std::size_t> tableNumbers;  ///< where the job took a table: its numbers
  bool tableLineFeedsAlone = false;         ///< its text holds an LF with no CR before it
  std::vector<SettledOutput> outputs;       ///< those settled so far, in the job's order
};

/// Which of a job's files a failed step was about.
enum class FileRole : std::uint8_t { kSong, kTable, kPrq, kMidi };

/// A job's failure, in the step of one of its files.
struct JobFailure : FatalError {
  FileRole role = FileRole::kSong;
  std::string name;  ///< the file's name as the run used it
  /// The job's table as the run used it, where it took one of its own: a cell's entry outside
  /// 0-255 fails the module's step, yet it is the table's number.
  std::optional<std::string> table;
};

/// Told of a job's steps as they come, for the screen.
class JobProgress {
 public:
  virtual ~JobProgress() = default;
  /// Before the table and the module are read.
  virtual void Reading() {}
  /// The module read, its table and survey in `outcome`; before any output, in the module's
  /// step.
  virtual void Read(const Song& /*song*/, const JobOutcome& /*outcome*/) {}
  /// Before an output is written.
  virtual void Saving(const JobOutput& /*output*/, const Song& /*song*/) {}
  /// An output saved, or kept as it was.
  virtual void Settled(const JobOutput& /*output*/, const SettledOutput& /*settled*/) {}
};

/// Runs the job whole: its table loaded into the workspace's map (or the shared one taken), its
/// module read by the importer into the workspace's song and surveyed as the job asks, each
/// output made by its kind's writer and saved, where the rule for a file already there allows;
/// then back to the command line's step. A job that only surveys with a table ends, once the
/// progress has been told, as the conversion would: an entry a cell takes that holds no patch
/// byte fails the module's step. Any failure, Out of memory too, ends the job as a JobFailure
/// naming the file whose step it was.
JobOutcome RunSongJob(FormatImporter& importer, Workspace& workspace, const SongJob& job,
                      JobProgress& progress);

/// Where a module the program refused as no module of its kind is one the other program reads:
/// "an AMD module: adconva converts it" (from adconvh), "an HSC module: adconvh converts it"
/// (from adconva); else nothing.
std::string OtherProgramsModule(const ProgramProfile& profile, std::string_view moduleName);

/// From now on the run is a batch of many songs: the file layer lists each directory it saves
/// in once for killed runs' temporary files, and sorts a directory's listing once for the
/// names in another letter case looked up in it.
void StartBatchOfSongs();

/// The name as it stands on disk where a file is there, else as given.
std::string NameOnDiskOf(std::string_view name);

/// What tells one output file from another, whatever path names it: a job's output whose key
/// is another's writes the same file.
std::string OutputFileKeyOf(const JobOutput& output);

/// The job of a run of three names: each name as typed where a file of exactly that name is
/// there (tune.amd beside TUNE.AMD), else as upper-cased, looked up as every name is; the song
/// surveyed too, for what the user needs to know of it.
SongJob ThreeNamesJob(const FileNames& upperCased, const FileNames& typed);

}  // namespace trackconv
