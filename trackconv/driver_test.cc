#include "trackconv/driver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_support.h"
#include "trackconv/fatal.h"

namespace trackconv {
namespace {

using testing_support::RecordingConsole;

// An importer that records what it was given and fails when asked to.
struct StubImporter final : FormatImporter {
  static inline std::string seenModule;
  static inline std::int16_t seenEntryZero = 0;
  static inline int failWith = 0;
  static std::string ReadAll(ByteSource& module) {
    std::string bytes;
    std::uint8_t buffer[256];
    for (std::size_t got; (got = module.ReadSome(buffer)) != 0;) bytes.append(buffer, buffer + got);
    return bytes;
  }
  void Convert(ByteSource& module, Workspace& workspace) override {
    seenModule = ReadAll(module);
    seenEntryZero = workspace.instruments.entries[0];
    if (failWith != 0) RaiseFatalError(static_cast<std::uint8_t>(failWith));
  }
  // Two instruments: entry 1 with 12 notes and a name, entry 3 with 4 notes and none.
  InstrumentSurvey Survey(ByteSource& module) override {
    seenModule = ReadAll(module);
    if (failWith != 0) RaiseFatalError(static_cast<std::uint8_t>(failWith));
    InstrumentSurvey survey;
    survey.description = "AMD module, packed, 2 patterns converted, 3 orders in the song";
    survey.notes[1] = 12;
    survey.notes[3] = 4;
    survey.hasNames = true;
    survey.names[1] = "Flute";
    return survey;
  }
};

std::unique_ptr<FormatImporter> MakeStub() { return std::make_unique<StubImporter>(); }
constexpr ProgramProfile kStubProfile{"ADCONVA", "AMD", MakeStub};

constexpr std::string_view kHeading = "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n";

struct RunOutcome {
  int status;
  std::string text;
  int keyWaits;
};

// Runs the tail from inside `directory` (where the test's files are), or from where the tests
// run.
RunOutcome Invoke(std::string_view tail, bool interactive = false,
                  const std::string& directory = {}) {
  const std::filesystem::path home = std::filesystem::current_path();
  if (!directory.empty()) std::filesystem::current_path(directory);
  RecordingConsole console(interactive);
  const int status = RunInvocation(kStubProfile, tail, console);
  std::filesystem::current_path(home);
  return RunOutcome{status, console.text(), console.keyWaits()};
}

constexpr std::string_view kTableHelp =
    "Instrument Conversion Tables:\r\n"
    "    A plain text file with a list of numbers, the numbers\r\n"
    "being General MIDI Instrument Patches.\r\n"
    "\r\n";

constexpr std::string_view kUsage =
    "Format:\r\n"
    "       ADCONVA [AMD] [PRQ] [TAB]\r\n"
    "\r\n"
    "Key:\r\n"
    "       [AMD] - The AMD File to Convert\r\n"
    "       [PRQ] - The PRQ File to Save\r\n"
    "       [TAB] - The Instrument Conversion Tables\r\n"
    "\r\n";

TEST(Screens, SlashQuestionMarkWinsOverEverythingElse) {
  const std::string help = std::string(kHeading) + std::string(kTableHelp);
  for (const char* tail :
       {"/?", "A /?", "A.AMD B/?X C", "  /?  ", "--help /?", "--instruments /?"}) {
    const RunOutcome run = Invoke(tail);
    EXPECT_EQ(run.status, 0) << tail;
    EXPECT_EQ(run.text, help) << tail;
  }
}

TEST(Screens, LongHelpIsTheUsageTheTableAndTheOptions) {
  const std::string help = std::string(kHeading) + std::string(kUsage) + std::string(kTableHelp) +
                           "Options:\r\n"
                           "       --help                    This screen\r\n"
                           "       --version                 The version\r\n"
                           "       --instruments SONG [TAB]  The instruments the song's notes "
                           "use, with\r\n"
                           "                                 the patches the table gives them; "
                           "writes\r\n"
                           "                                 nothing\r\n"
                           "\r\n"
                           "More in the manual page: " +
                           std::string(testing_support::kManualReference) + "\r\n"
                           "\r\n";
  for (const char* tail : {"--help", "-h", "-?", "--HELP  ", "  -H"}) {
    const RunOutcome run = Invoke(tail);
    EXPECT_EQ(run.status, 0) << tail;
    EXPECT_EQ(run.text, help) << tail;
  }
}

TEST(Screens, TheInstrumentListingNamesTheModuleThenEachInstrument) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "T.TAB", "0, 73, 5, 300\r\n");
  testing_support::WriteBytes(dir / "SONG.AMD", "the module's bytes");
  const std::string module =
      "SONG.AMD: AMD module, packed, 2 patterns converted, 3 orders in "
      "the song\r\n";
  const struct {
    std::string tail;
    std::string listing;
  } cases[] = {
      {"--instruments song.amd", module + "  1    12  Flute\r\n  3     4\r\n"},
      // With a table: the names take 23 columns; entry 3 holds no patch byte, which the
      // conversion would refuse.
      {"--INSTRUMENTS  song.amd  t.tab",
       module + "  1    12  Flute" + std::string(18 + 2, ' ') + " 73 Flute\r\n" + "  3     4" +
           std::string(2 + 23 + 2, ' ') + "300 not a patch byte: the conversion fails\r\n"},
  };
  StubImporter::failWith = 0;
  for (const auto& c : cases) {
    const RunOutcome run = Invoke(c.tail, false, dir.path());
    EXPECT_EQ(run.status, 0) << c.tail << run.text;
    EXPECT_EQ(run.text, std::string(kHeading) + c.listing + "\r\n") << c.tail;
    EXPECT_EQ(StubImporter::seenModule, "the module's bytes");
  }
}

TEST(Screens, TheInstrumentListingFailsLikeAConversion) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "BIG.TAB", "1, 40000\r\n");
  testing_support::WriteBytes(dir / "SONG.AMD", "the module's bytes");
  const struct {
    std::string tail;
    int failWith;
    int status;
  } cases[] = {
      {"--instruments", 0, kBadFileNameOrNumber},  // no module named
      {"--instruments song.amd none.tab", 0, kFileNotFound},
      {"--instruments song.amd big.tab", 0, kOverflow},
      {"--instruments none.amd", 0, kFileNotFound},
      {"--instruments song.amd", kInputPastEndOfFile, kInputPastEndOfFile},  // the reader's own
  };
  for (const auto& c : cases) {
    StubImporter::failWith = c.failWith;
    const RunOutcome run = Invoke(c.tail, false, dir.path());
    EXPECT_EQ(run.status, c.status) << c.tail << run.text;
    EXPECT_TRUE(run.text.starts_with(std::string(kHeading) + "\r\n")) << run.text;
  }
  StubImporter::failWith = 0;
}

TEST(Screens, EmptyOrBlankTailShowsUsage) {
  const std::string usage = std::string(kHeading) + std::string(kUsage);
  for (const char* tail : {"", " ", "     ", "\r"}) {
    const RunOutcome run = Invoke(tail);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, usage) << '"' << tail << '"';
  }
}

TEST(Screens, VersionIsOneLine) {
  const RunOutcome run = Invoke("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text, "ADCONVA version " ADCONV_VERSION "\r\n");
}

TEST(Conversion, WritesProgressAndHandsOnTheNames) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "SONG.AMD", "the module's bytes");
  testing_support::WriteBytes(dir / "MY TABLE", "42\r\n");  // the table's name may hold blanks
  StubImporter::failWith = 0;
  const RunOutcome run = Invoke("song.amd out.prq my table", false, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text,
            std::string(kHeading) + "Importing AMD...Done!\r\nSaving PRQ...Done!\r\n\r\n");
  EXPECT_EQ(StubImporter::seenModule, "the module's bytes");
  EXPECT_EQ(StubImporter::seenEntryZero, 42);
  EXPECT_EQ(testing_support::ReadBytes(dir / "OUT.PRQ").size(), 61785u);
}

TEST(Conversion, AFailureLeavesTheProgressMessageAloneOnItsLine) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "A", "the module's bytes");
  testing_support::WriteBytes(dir / "C", "1\r\n");
  StubImporter::failWith = kInputPastEndOfFile;
  const RunOutcome run = Invoke("A B C", false, dir.path());
  StubImporter::failWith = 0;
  EXPECT_EQ(run.status, kInputPastEndOfFile);
  EXPECT_TRUE(run.text.starts_with(
      std::string(kHeading) +
      "Importing AMD...\r\nInput past end of file in module ADCONVA  at address "))
      << run.text;
  EXPECT_EQ(run.keyWaits, 0);
}

TEST(Conversion, ATailWithoutABlankFailsAfterTheHeading) {
  for (const char* tail : {"A", "\t"}) {
    const RunOutcome run = Invoke(tail);
    EXPECT_EQ(run.status, kIllegalFunctionCall);
    EXPECT_TRUE(run.text.starts_with(std::string(kHeading) + "\r\nIllegal function call in module"))
        << run.text;
  }
}

std::unique_ptr<FormatImporter> MakeNothing() { throw std::bad_alloc(); }
constexpr ProgramProfile kStarvedProfile{"ADCONVH", "HSC", MakeNothing};

TEST(Conversion, WorkingStorageThatCannotBeHadEndsTheRunBeforeAnyScreen) {
  for (const char* tail : {"/?", "", "A B C"}) {
    RecordingConsole console;
    EXPECT_EQ(RunInvocation(kStarvedProfile, tail, console), kOutOfMemory);
    EXPECT_TRUE(console.text().starts_with("\r\nOut of memory in module ADCONVH  at address "))
        << console.text();
  }
}

TEST(Conversion, APersonAtTheConsoleIsAskedForAKey) {
  const RunOutcome run = Invoke("A", /*interactive=*/true);
  EXPECT_EQ(run.keyWaits, 1);
  EXPECT_TRUE(run.text.ends_with("\r\n\r\nHit any key to return to system<key>\r\n")) << run.text;
}

}  // namespace
}  // namespace trackconv
