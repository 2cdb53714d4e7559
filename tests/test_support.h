#pragma once
// Helpers shared by the tests: scratch directories, files as byte strings, running the built
// programs as child processes, and a console that records what a run wrote.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackconv/console.h"
#include "trackconv/instrument_map.h"

namespace testing_support {

/// A scratch directory that anyone may write in (so a test can drop to an unprivileged user),
/// removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

/// The nine bytes every PRQ file starts with (six zero bytes, 19 as a 16-bit number, 18): the
/// mark of a file a run may replace.
inline const std::string kPrqMark("\0\0\0\0\0\0\x13\0\x12", 9);
/// An earlier PRQ file standing where a run writes.
inline const std::string kEarlierPrq = kPrqMark + "an earlier song";

/// Where the help screen sends a user for ADCONVA's manual on the system the tests run on.
extern const char* const kManualReference;

/// A path from the UTF-8 bytes that name it, and back.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

void WriteBytes(const std::string& path, std::string_view bytes);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
/// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

/// The uid of an unprivileged account when running as root, for runs that must be refused
/// access; nullopt when the tests already run unprivileged (and on Windows).
std::optional<unsigned> UnprivilegedUser();

struct RunOptions {
  std::string workingDirectory;  ///< empty: the test's own
  std::string standardInput;     ///< empty: the null device
  bool closeStandardOutput = false;
  bool closedPipeAsOutput = false;        ///< standard output a pipe whose reader has gone
  std::optional<unsigned> asUser;         ///< POSIX only, like the limits and the umask
  std::optional<long> fileSizeLimit;      ///< bytes a file may grow to
  std::optional<long> descriptorLimit;    ///< files the program may have open at once
  std::optional<long> addressSpaceLimit;  ///< bytes of address space the program may have
  std::optional<unsigned> umask;
};

struct RunResult {
  int exitStatus = -1;
  std::string output;       ///< what went to standard output
  std::string errorOutput;  ///< what went to standard error (must stay empty)
  long peakMemoryKiB = 0;   ///< the child's largest resident set
};

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

/// Starts the program without waiting for it (POSIX only): standard input and output
/// /dev/null, standard error into `errorOutput` of the result that FinishProgram gives.
struct StartedProgram {
  int pid = -1;
  int errorPipe = -1;
};
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingDirectory);
RunResult FinishProgram(const StartedProgram& started);

/// In a child process (POSIX only): a signal that dumps core by default (SIGQUIT) leaves no
/// core file in the test's directory.
void LeaveNoCoreFile();
/// In a child process (POSIX only): becomes the given unprivileged user, or ends with 126.
void BecomeUser(unsigned user);

/// A path of the build (a POSIX path) as the system the tests run on names it: unchanged on
/// POSIX, on drive Z: under Wine.
std::string NativePath(const std::string& buildPath);

/// A program of the build as the tests run it: on POSIX as root, a copy in a directory every
/// user may reach, so a run dropped to an ordinary user works from any checkout (one under a
/// 0700 home directory too); else the build's own file, as NativePath names it.
std::string ProgramPath(const std::string& buildPath);

/// A real module from the sample modules kept beside the project, if they are there.
std::optional<std::vector<std::uint8_t>> SampleModule(const std::string& name);
std::string SampleModulesPath();

/// Paths of the programs under test, the examples and the expected PRQ files, set by the build.
std::string AdconvaPath();
std::string AdconvhPath();
std::string ExamplesPath();
std::string DocsPath();  ///< the manual pages' sources
std::string ExpectedPath();

/// Records what a run writes; plays a console with or without a person at it.
class RecordingConsole final : public trackconv::Console {
 public:
  explicit RecordingConsole(bool interactive = false) : interactive_(interactive) {}
  void Write(std::string_view text) override { text_ += text; }
  bool IsInteractive() const override { return interactive_; }
  void WaitForKey() override {
    ++keyWaits_;
    text_ += "<key>";
  }

  const std::string& text() const { return text_; }
  int keyWaits() const { return keyWaits_; }

 private:
  bool interactive_;
  std::string text_;
  int keyWaits_ = 0;
};

/// An instrument map whose entry k holds 100 + k.
trackconv::InstrumentMap MapOfHundredPlusIndex();

/// Loads the named table into the map: 0, or the error number that ended the load.
int LoadTableError(trackconv::InstrumentMap& map, const std::string& name);

/// Matches the report line for a message: "<message> in module <name>  at address XXXX:XXXX".
bool HasReport(std::string_view output, std::string_view message, std::string_view program);

}  // namespace testing_support
