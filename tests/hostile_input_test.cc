// Inputs meant to hurt: huge or endless files, pipes, numbers of absurd length.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "examples/module_builder.h"
#include "tests/test_support.h"

namespace {

using testing_support::AdconvaPath;
using testing_support::AdconvhPath;
using testing_support::HasReport;
using testing_support::ReadBytes;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Far below what reading a whole large file into memory would take, even with sanitizers.
constexpr long kSmallMemoryKiB = 160 * 1024;

RunResult Convert(const std::string& program, const TempDir& dir, const std::string& module,
                  const std::string& table) {
  RunOptions options;
  options.workingDirectory = dir.path();
  return RunProgram(program, {module, "OUT.PRQ", table}, options);
}

TEST(HostileInput, AOneGigabyteSparseModuleIsReadOnlyAsFarAsNeeded) {
  TempDir dir;
  modules::AmdModuleBuilder amd(40);
  amd.SetCell(19, 63, 8, {11, 7, 1, 0, 0});
  WriteBytes(dir / "HUGE.AMD", amd.bytes());
  WriteBytes(dir / "HUGE.HSC", modules::HscModuleBuilder(50).bytes());
  for (const char* name : {"HUGE.AMD", "HUGE.HSC"}) {
    ASSERT_EQ(truncate((dir / name).c_str(), 1L << 30), 0);
  }
  WriteBytes(dir / "T.TAB", "1, 2\r\n");
  for (const auto& [program, module] :
       {std::pair{AdconvaPath(), "HUGE.AMD"}, std::pair{AdconvhPath(), "HUGE.HSC"}}) {
    const RunResult run = Convert(program, dir, module, "T.TAB");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_LT(run.peakMemoryKiB, kSmallMemoryKiB);
  }
}

TEST(HostileInput, ALargeTableLoadsInConstantMemory) {
  TempDir dir;
  {
    // Gone before the run: a forked child's peak memory counts what it shared with its parent.
    std::string table;
    table.reserve(25u << 20);
    while (table.size() < (25u << 20)) table += "127, 0,\r\n";
    WriteBytes(dir / "BIG.TAB", table);
  }
  WriteBytes(dir / "SMALL.TAB", "127, 0\r\n");
  WriteBytes(dir / "SONG.AMD", modules::AmdModuleBuilder(1).bytes());
  const RunResult small = Convert(AdconvaPath(), dir, "SONG.AMD", "SMALL.TAB");
  const RunResult run = Convert(AdconvaPath(), dir, "SONG.AMD", "BIG.TAB");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // The same memory as for a table of two numbers (sanitizer builds carry a large fixed cost).
  EXPECT_LT(run.peakMemoryKiB - small.peakMemoryKiB, 4 * 1024);
  EXPECT_EQ(ReadBytes(dir / "OUT.PRQ")[265 + 4 + 2], 127);
}

TEST(HostileInput, NumbersOfAbsurdLength) {
  TempDir dir;
  WriteBytes(dir / "SONG.HSC", modules::HscModuleBuilder(1).bytes());
  const struct {
    std::string table;
    int status;
    const char* message;
  } cases[] = {
      {std::string(100000, '7') + "\r\n", 6, "Overflow"},
      {"0." + std::string(100000, '0') + "1\r\n", 0, nullptr},
      {"1E99999999999999999999\r\n", 6, "Overflow"},
      {"1E-99999999999999999999\r\n", 0, nullptr},
      {"&H" + std::string(100000, 'F') + "\r\n", 6, "Overflow"},
      {std::string(100000, '\n') + "5\r\n", 0, nullptr},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "T.TAB", c.table);
    const RunResult run = Convert(AdconvhPath(), dir, "SONG.HSC", "T.TAB");
    EXPECT_EQ(run.exitStatus, c.status) << c.table.substr(0, 30);
    if (c.message != nullptr) {
      EXPECT_TRUE(HasReport(run.output, c.message, "ADCONVH")) << run.output;
    }
  }
}

TEST(HostileInput, ATableThatIsAPipeOrADirectory) {
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", modules::AmdModuleBuilder(1).bytes());
  ASSERT_EQ(mkfifo((dir / "PIPE.TAB").c_str(), 0666), 0);
  // Nobody writing: the pipe is an empty table, and the run does not wait for a writer.
  RunResult run = Convert(AdconvaPath(), dir, "SONG.AMD", "PIPE.TAB");
  EXPECT_EQ(run.exitStatus, 62);
  EXPECT_TRUE(HasReport(run.output, "Input past end of file", "ADCONVA")) << run.output;

  // With a writer, the table streams through it.
  std::thread writer([&] {
    const int fd = open((dir / "PIPE.TAB").c_str(), O_WRONLY);
    const std::string table = "42, 43\r\n";
    if (fd >= 0 && write(fd, table.data(), table.size()) > 0) close(fd);
  });
  usleep(100000);
  run = Convert(AdconvaPath(), dir, "SONG.AMD", "PIPE.TAB");
  writer.join();
  EXPECT_EQ(run.exitStatus, 0) << run.output;

  mkdir((dir / "DIR.TAB").c_str(), 0755);
  run = Convert(AdconvaPath(), dir, "SONG.AMD", "DIR.TAB");
  EXPECT_EQ(run.exitStatus, 75);
  EXPECT_TRUE(HasReport(run.output, "Path/File access error", "ADCONVA")) << run.output;
}

TEST(HostileInput, AnOutputPipeWithoutReaderIsAnUnavailableDevice) {
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "T.TAB", "1\r\n");
  ASSERT_EQ(mkfifo((dir / "OUT.PRQ").c_str(), 0666), 0);
  const RunResult run = Convert(AdconvaPath(), dir, "SONG.AMD", "T.TAB");  // does not wait
  EXPECT_EQ(run.exitStatus, 68);
  EXPECT_TRUE(HasReport(run.output, "Device unavailable", "ADCONVA")) << run.output;
}

}  // namespace
