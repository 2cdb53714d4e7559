// Inputs meant to hurt: huge or endless files, pipes, numbers of absurd length.
// POSIX only: sparse files, named pipes and address-space limits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

#include "tests/module_builder.h"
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

// A packed module with the most tracks its count can name, each of 64 three-byte events. Track
// t holds pitch 1 (C), octave 3 with instrument t % 32 in every row. Pattern 0 channel 0 names
// the last of them, every other entry track 0.
std::vector<std::uint8_t> LargestPackedModule() {
  modules::PackedAmdBuilder module(19);
  module.SetTrackOf(0, 0, 65534);
  for (int t = 0; t < 65535; ++t) {
    std::vector<std::uint8_t> events;
    for (int row = 0; row < 64; ++row) {
      const int instrument = t % 32;
      events.insert(events.end(), {0x00, static_cast<std::uint8_t>((instrument & 15) << 4),
                                   static_cast<std::uint8_t>(0x16 | (instrument >> 4))});
    }
    module.AddTrack(static_cast<std::uint16_t>(t), events);
  }
  return module.bytes();
}

// The most a packed module is read: header, a table for 256 patterns, the count, the tracks.
constexpr std::size_t kPackedMostBytes = 1072 + 256 * 9 * 2 + 2 + 65535 * (2 + 64 * 3);

TEST(HostileInput, APackedModuleIsReadOnlyAsFarAsItsTracksGo) {
  TempDir dir;
  const std::vector<std::uint8_t> module = LargestPackedModule();
  WriteBytes(dir / "HUGE.AMD", module);
  ASSERT_EQ(truncate((dir / "HUGE.AMD").c_str(), 1L << 30), 0);
  // Entry k is 100 + k: channel 0 gives (11, 37, 130) from instrument 65534 % 32 = 30,
  // channel 1 (11, 37, 100).
  std::string table;
  for (int k = 0; k < 128; ++k) table += std::to_string(100 + k) + "\r\n";
  WriteBytes(dir / "T.TAB", table);
  constexpr std::size_t kCell = 265 + 4;
  const std::string kFirstCells = "\x0b\x25\x82\x0b\x25\x64";
  RunResult run = Convert(AdconvaPath(), dir, "HUGE.AMD", "T.TAB");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_LT(run.peakMemoryKiB, kSmallMemoryKiB);
  EXPECT_EQ(ReadBytes(dir / "OUT.PRQ").substr(kCell, 6), kFirstCells);

  // The same module in an endless pipe: the writer is cut off soon after the last track.
  ASSERT_EQ(mkfifo((dir / "PIPE.AMD").c_str(), 0666), 0);
  std::size_t written = 0;
  std::thread writer([&] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a write to the closed pipe fails instead
    const int fd = open((dir / "PIPE.AMD").c_str(), O_WRONLY);
    if (fd < 0) return;
    std::vector<std::uint8_t> endless = module;
    endless.resize(module.size() + (1 << 20), 0x7F);
    for (std::size_t at = 0;;) {
      const ssize_t n =
          write(fd, endless.data() + at, std::min<std::size_t>(65536, endless.size() - at));
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
      at += static_cast<std::size_t>(n);
      if (at == endless.size()) at = module.size();  // past the module: more of the same, for ever
    }
    close(fd);
    timespec none{};
    sigtimedwait(&pipeSignal, nullptr, &none);
  });
  usleep(100000);
  run = Convert(AdconvaPath(), dir, "PIPE.AMD", "T.TAB");
  writer.join();
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ReadBytes(dir / "OUT.PRQ").substr(kCell, 6), kFirstCells);
  EXPECT_LT(written, kPackedMostBytes + (1 << 20));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(HostileInput, TooLittleMemoryIsReportedAsOutOfMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs no address limit";
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", modules::AmdModuleBuilder(2).bytes());
  WriteBytes(dir / "T.TAB", "1, 2\r\n");
  const auto runWithin = [&](long bytes) {
    RunOptions options;
    options.workingDirectory = dir.path();
    options.addressSpaceLimit = bytes;
    return RunProgram(AdconvaPath(), {"SONG.AMD", "OUT.PRQ", "T.TAB"}, options);
  };
  // Below some limit the system cannot even load the program; find where it can.
  long limit = 1L << 20;
  while (limit < (256L << 20) && runWithin(limit).exitStatus == 127) limit += 256L << 10;
  ASSERT_LT(limit, 256L << 20) << "the program never started";
  // From there up, in small steps, until it converts: every run either converts or says
  // "Out of memory", with nothing on standard error and no abort.
  int completed = 0;
  int reported = 0;
  for (long bytes = limit - (256L << 10); completed < 8 && bytes < limit + (64L << 20);
       bytes += 8L << 10) {
    const RunResult run = runWithin(bytes);
    if (run.exitStatus == 127 && run.output.empty() && completed + reported == 0) continue;
    SCOPED_TRACE(testing::Message() << bytes << " bytes");
    EXPECT_EQ(run.errorOutput, "");
    if (run.exitStatus == 0) {
      ++completed;
      EXPECT_TRUE(run.output.ends_with("Saving PRQ...Done!\r\n\r\n")) << run.output;
    } else {
      ++reported;
      EXPECT_EQ(run.exitStatus, 7);
      EXPECT_TRUE(HasReport(run.output, "Out of memory", "ADCONVA")) << run.output;
    }
  }
  EXPECT_EQ(completed, 8);
  EXPECT_GT(reported, 0);
}

TEST(HostileInput, ASmallStackIsEnough) {
  // Large buffers live on the heap. Below about 13 KB the system's loader itself cannot start
  // a program that links the C++ library (at 8 KB not even /bin/true starts).
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's own stack use is larger";
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", modules::AmdModuleBuilder(2).bytes());
  WriteBytes(dir / "SONG.HSC", modules::HscModuleBuilder(2).bytes());
  WriteBytes(dir / "T.TAB", "1, 2\r\n");
  for (const char* kib : {"64", "32", "24"}) {
    for (const std::string& run :
         {AdconvaPath() + " SONG.AMD A.PRQ T.TAB", AdconvhPath() + " SONG.HSC H.PRQ T.TAB",
          AdconvaPath() + " --instruments SONG.AMD T.TAB"}) {
      RunOptions options;
      options.workingDirectory = dir.path();
      const RunResult result = RunProgram(
          "/bin/sh", {"-c", std::string("ulimit -s ") + kib + " && exec " + run}, options);
      EXPECT_EQ(result.exitStatus, 0) << kib << " KB: " << run << result.output;
    }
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

// Writes `bytes` into the named pipe once `delay` has passed, as a slow producer would.
std::thread LateWriter(const std::string& pipe, std::string bytes, useconds_t delay) {
  return std::thread([pipe, bytes = std::move(bytes), delay] {
    usleep(delay);
    const int fd = open(pipe.c_str(), O_WRONLY);
    if (fd >= 0 && write(fd, bytes.data(), bytes.size()) > 0) close(fd);
  });
}

TEST(HostileInput, InputPipesAreWaitedForAndADirectoryIsRefused) {
  TempDir dir;
  const std::vector<std::uint8_t> module = [] {
    modules::AmdModuleBuilder amd(1);
    amd.SetCell(0, 0, 0, {1, 3, 1, 0, 0});  // C in octave 3: key 37 with instrument 1
    return amd.bytes();
  }();
  WriteBytes(dir / "SONG.AMD", module);
  WriteBytes(dir / "T.TAB", "42, 43\r\n");
  ASSERT_EQ(mkfifo((dir / "PIPE.TAB").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo((dir / "PIPE.AMD").c_str(), 0666), 0);
  constexpr std::size_t kFirstCell = 265 + 4;

  // The writer comes only after the program has opened the pipe: the run waits for it.
  std::thread writer = LateWriter(dir / "PIPE.TAB", "42, 43\r\n", 300000);
  RunResult run = Convert(AdconvaPath(), dir, "SONG.AMD", "PIPE.TAB");
  writer.join();
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ReadBytes(dir / "OUT.PRQ").substr(kFirstCell, 3), "\x0b\x25\x2b");

  writer = LateWriter(dir / "PIPE.AMD", std::string(module.begin(), module.end()), 300000);
  run = Convert(AdconvaPath(), dir, "PIPE.AMD", "T.TAB");
  writer.join();
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ReadBytes(dir / "OUT.PRQ").substr(kFirstCell, 3), "\x0b\x25\x2b");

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
