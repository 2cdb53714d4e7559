/*
 * Runs a conversion from inside a directory and checks what it leaves there. RunInside yields the
 * exit status and console text; ExpectFailureLostNothing compares such an outcome with a listing
 * taken before the run, while CheckFilesAppearingDuringTheSave sets up a fresh directory for each
 * case and changes the file at the output's name in mid-save, through a hook the caller wires in.
 * The checks use EXPECT macros, so one failed check does not stop the ones after it.
 */
#include "tests/fault_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/module_builder.h"
#include "tests/test_support.h"
#include "trackconv/fatal.h"

namespace testing_support {

FaultRunOutcome RunInside(const std::string& directory, const trackconv::ProgramProfile& profile,
                          std::string_view tail) {
  RecordingConsole console;
  // The working directory belongs to the whole process, so it is put back before anything else
  // resolves a relative name.
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(PathOf(directory));
  const int status = trackconv::RunInvocation(profile, tail, console);
  std::filesystem::current_path(home);
  return {status, console.text()};
}

std::string ExpectFailureLostNothing(
    const FaultRunOutcome& run, const std::set<std::string>& expected,
    const trackconv::ProgramProfile& profile, const std::string& directory,
    const std::vector<std::string>& before, const std::string& output,
    const std::optional<std::string>& earlier, const std::string& where) {
  // A failed run's exit status is its error number, which selects the message.
  const std::string message(trackconv::MessageFor(static_cast<std::uint8_t>(run.status)));
  EXPECT_TRUE(expected.count(message)) << where << " gave " << message;
  EXPECT_TRUE(HasReport(run.text, message, profile.programName)) << where << '\n' << run.text;
  // The vectors are compared in order, so `before` has to be sorted as ListDirectory sorts.
  EXPECT_EQ(ListDirectory(directory), before) << where;  // no temporary or partial file
  if (earlier) {
    EXPECT_EQ(ReadBytes(directory + "/" + output), *earlier) << where;
  }
  return message;
}

void CheckFilesAppearingDuringTheSave(
    const std::function<FaultRunOutcome(const std::string& directory,
                                        const std::function<void()>& atFlush)>& runWithFlushHook) {
  struct Case {
    const char* what;
    bool earlierOutput;                  // out.prq, a PRQ file, is there when the run starts
    std::optional<std::string> appears;  // the file then put at the name; none: removed
    int status;
    bool keptWhatAppeared;  // else the name holds the new song
  };
  const std::string text = "a letter, not a song\n";
  // What counts is the file at the name when the song is put there, not the one the run started
  // with: the text file is kept even where a PRQ file stood before.
  const Case cases[] = {
      {"a text file at a new name", false, text, trackconv::kFileAlreadyExists, true},
      {"another run's song at a new name", false, kEarlierPrq, 0, false},
      {"an empty file at a new name", false, std::string(), 0, false},
      {"a text file in the checked file's place", true, text, trackconv::kFileAlreadyExists, true},
      {"another song in the checked file's place", true, kEarlierPrq + "!", 0, false},
      {"the checked file removed", true, std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
    WriteBytes(dir / "gm.tab", "0, 73\r\n");
    if (c.earlierOutput) WriteBytes(dir / "out.prq", kEarlierPrq);
    // The listing at the end is compared by exact spelling: an existing file keeps its lower case,
    // a new name is expected in capitals.
    const std::string leaf = c.earlierOutput ? "out.prq" : "OUT.PRQ";
    const std::string name = dir / leaf;
    const std::string staged = dir / "staged";
    // Written before the run and in the same directory, so the hook needs only a rename. If the
    // hook never ran, "staged" would still be there and fail the listing check.
    if (c.appears) WriteBytes(staged, *c.appears);
    int flushes = 0;
    const FaultRunOutcome run = runWithFlushHook(dir.path(), [&] {
      // A save may flush more than once. A second rename would throw, as the staged file has
      // already moved.
      if (flushes++ != 0) return;
      // Put in place in one step, as any other program would.
      if (c.appears) {
        std::filesystem::rename(PathOf(staged), PathOf(name));
      } else {
        std::filesystem::remove(PathOf(name));
      }
    });
    EXPECT_EQ(run.status, c.status) << run.text;
    if (c.keptWhatAppeared) {
      EXPECT_EQ(ReadBytes(name), *c.appears);
    } else {
      // The mark alone would not tell the new song from another PRQ file left at the name, so the
      // size is checked too.
      EXPECT_EQ(ReadBytes(name).size(), 61785u);
      EXPECT_EQ(ReadBytes(name).substr(0, kPrqMark.size()), kPrqMark);
    }
    std::vector<std::string> expected = {leaf, "gm.tab", "song.amd"};
    // Capitals sort before small letters: OUT.PRQ comes before gm.tab, but out.prq after it.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDirectory(dir.path()), expected) << "a temporary file left, or a file lost";
  }
}

}  // namespace testing_support
