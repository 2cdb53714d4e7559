// End to end: the slips a user makes most often (a glob, swapped names, the screen as the
// output, the wrong program) cost no file. POSIX only: /dev and /proc as Linux has them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/module_builder.h"
#include "tests/small_songs.h"
#include "tests/test_support.h"

namespace {

using testing_support::AdconvaPath;
using testing_support::AdconvhPath;
using testing_support::HasReport;
using testing_support::kPrqMark;
using testing_support::ListDirectory;
using testing_support::ReadBytes;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteBytes;
using namespace testing_support::small_songs;

// Lets a song's byte vector be compared with what ReadBytes returns; zero bytes survive because
// the iterators, not a terminator, set the length.
std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The screen up to a refused save: the import is done before the output's name is judged. It is
// matched with starts_with because the error report follows it.
const char kConvertingScreen[] =
    "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\nImporting AMD...Done!\r\nSaving PRQ...\r\n";

// The cases mark out the rule: a standing file gives way if it is empty or holds the nine-byte
// mark. Eight bytes of the mark, or eight and a wrong ninth (0x13 for 0x12), are not enough.
TEST(Slips, AFileThatIsNoPrqFileIsNeverReplaced) {
  const struct {
    const char* label;
    std::string standing;  // what stands at the output's name
    // True expects exit status 0 and the converted song in the file's place; false expects status
    // 58 and the old bytes untouched.
    bool replaced;
  } cases[] = {
      {"another song (adconva *.AMD)", AsText(SmallAmd()), false},
      {"the table (names swapped)", "1, 2\r\n", false},
      {"a log", "build started\n", false},
      {"the PRQ mark less its last byte", kPrqMark.substr(0, 8), false},
      {"the PRQ mark with another last byte", kPrqMark.substr(0, 8) + "\x13", false},
      {"an empty file, as mktemp leaves it", "", true},
      {"the PRQ mark alone", kPrqMark, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteBytes(dir / "SONG.AMD", SmallAmd());
    WriteBytes(dir / "T.TAB", kTable);
    WriteBytes(dir / "OUT.PRQ", c.standing);
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = RunProgram(AdconvaPath(), {"SONG.AMD", "OUT.PRQ", "T.TAB"}, options);
    if (c.replaced) {
      EXPECT_EQ(run.exitStatus, 0) << c.label << run.output;
      // Compared inside EXPECT_TRUE so that a mismatch prints the label and not two files of 61785
      // bytes (9 + 256 + 20 * (4 + 64 * 48)).
      EXPECT_TRUE(ReadBytes(dir / "OUT.PRQ") == ExpectedSmallAmdPrq()) << c.label;
      continue;
    }
    EXPECT_EQ(run.exitStatus, 58) << c.label;
    EXPECT_TRUE(run.output.starts_with(kConvertingScreen)) << run.output;
    EXPECT_TRUE(HasReport(run.output, "File already exists", "ADCONVA")) << run.output;
    // HasReport accepts any hexadecimal address, so the first half is pinned here.
    EXPECT_NE(run.output.find("at address 3B84:"), std::string::npos) << run.output;
    EXPECT_EQ(ReadBytes(dir / "OUT.PRQ"), c.standing) << c.label;
    // The full listing also catches a scratch file left behind by the refused save.
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"OUT.PRQ", "SONG.AMD", "T.TAB"}))
        << c.label;
  }
}

TEST(Slips, AGlobOfThreeSongsKeepsEveryOne) {
  TempDir dir;
  const std::vector<std::string> songs = {"A.AMD", "B.AMD", "C.AMD"};
  for (const std::string& song : songs) WriteBytes(dir / song, SmallAmd());
  RunOptions options;
  options.workingDirectory = dir.path();
  const RunResult run = RunProgram(AdconvaPath(), songs, options);
  EXPECT_NE(run.exitStatus, 0) << run.output;
  for (const std::string& song : songs) EXPECT_EQ(ReadBytes(dir / song), AsText(SmallAmd()));
  // The names are listed in sorted order above, as ListDirectory returns them, so the arguments
  // serve as the expected listing too.
  EXPECT_EQ(ListDirectory(dir.path()), songs);
}

TEST(Slips, TheScreenIsNoOutputFile) {
  // Each name reaches a descriptor through the links of /proc, whatever the descriptor holds: a
  // pipe (the test's capture) or the log the shell appends the screen to.
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  WriteBytes(dir / "T.TAB", kTable);
  WriteBytes(dir / "build.log", "earlier lines\n");
  // When the tests run as root, the shell that appends to this log runs as another user and needs
  // write permission on it.
  std::filesystem::permissions(dir / "build.log", std::filesystem::perms::all);
  std::filesystem::create_symlink("/dev/stdout", dir / "OUT.PRQ");
  const std::vector<std::string> outputs = {"/dev/stdout", "/dev/stderr", "/dev/fd/1",
                                            "/proc/self/fd/1", "OUT.PRQ"};
  RunOptions options;
  options.workingDirectory = dir.path();
  // Not root, so that the test itself can never replace the system's own links.
  options.asUser = testing_support::UnprivilegedUser();
  // lstat describes the link itself and not what it leads to, so the inode number kept here can
  // show afterwards that the same link still stands.
  struct stat before {};
  ASSERT_EQ(lstat("/dev/stdout", &before), 0);
  for (const std::string& output : outputs) {
    for (const bool toLog : {false, true}) {
      SCOPED_TRACE(output + (toLog ? " with the screen in a log" : " with the screen a pipe"));
      // With exec the program takes over the shell's process, so the exit status and the open
      // descriptors are the program's own.
      const std::string command = "exec '" + AdconvaPath() + "' SONG.AMD " + output + " T.TAB" +
                                  (toLog ? " >> build.log" : "");
      const RunResult run = RunProgram("/bin/sh", {"-c", command}, options);
      EXPECT_EQ(run.exitStatus, 68);
      // The first line, "earlier lines\n", is 14 bytes long, and what follows it is this run's
      // screen. Had the log been cut shorter than that, substr would throw and fail the test.
      const std::string screen = toLog ? ReadBytes(dir / "build.log").substr(14) : run.output;
      EXPECT_TRUE(HasReport(screen, "Device unavailable", "ADCONVA")) << screen;
      EXPECT_TRUE(ReadBytes(dir / "build.log").starts_with("earlier lines\n"));
      // Back to the one line, so that offset 14 holds for the next round. The file is truncated in
      // place and keeps its permissions.
      WriteBytes(dir / "build.log", "earlier lines\n");
      EXPECT_TRUE(std::filesystem::is_symlink(dir / "OUT.PRQ"));
      EXPECT_EQ(ListDirectory(dir.path()),
                (std::vector<std::string>{"OUT.PRQ", "SONG.AMD", "T.TAB", "build.log"}));
    }
  }
  struct stat after {};
  ASSERT_EQ(lstat("/dev/stdout", &after), 0);
  EXPECT_TRUE(S_ISLNK(after.st_mode));
  EXPECT_EQ(after.st_ino, before.st_ino);

  // Reading through them still works.
  options.standardInput = dir / "SONG.AMD";
  // The run is still made as the unprivileged user, who can create NEW.PRQ because a TempDir is
  // open to everyone.
  const RunResult read = RunProgram(AdconvaPath(), {"/dev/stdin", "NEW.PRQ", "T.TAB"}, options);
  EXPECT_EQ(read.exitStatus, 0) << read.output;
  EXPECT_TRUE(ReadBytes(dir / "NEW.PRQ") == ExpectedSmallAmdPrq());
}

TEST(Slips, AdconvhConvertsOnlyWhatCanBeAnHscModule) {
  std::string midi = "MThd";
  // At 4000 bytes this case is well past the 1586 of the last one, so it is not refused for being
  // as short as that.
  midi.resize(4000, '\0');
  const struct {
    const char* label;
    std::string module;
  } cases[] = {
      {"an AMD module", AsText(SmallAmd())},
      {"a PRQ file", ExpectedSmallAmdPrq()},
      {"a MIDI file", midi},
      {"an empty file", ""},
      {"a file one byte short of the order list", std::string(1586, '\0')},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteBytes(dir / "SONG.HSC", c.module);
    WriteBytes(dir / "T.TAB", kTable);
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = RunProgram(AdconvhPath(), {"SONG.HSC", "OUT.PRQ", "T.TAB"}, options);
    EXPECT_EQ(run.exitStatus, 13) << c.label;
    EXPECT_TRUE(HasReport(run.output, "Type mismatch", "ADCONVH")) << run.output;
    // OUT.PRQ is missing from the expected names: a refused module leaves no output, not even an
    // empty file.
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"SONG.HSC", "T.TAB"}))
        << c.label;
  }
}

}  // namespace
