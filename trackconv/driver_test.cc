#include "trackconv/driver.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "trackconv/fatal.h"

namespace trackconv {
namespace {

using testing_support::RecordingConsole;

TEST(CommandTail, IsPreparedBeforeAnythingLooksAtIt) {
  const struct {
    std::string raw;
    std::string prepared;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  song.amd out.prq t.tab", "SONG.AMD OUT.PRQ T.TAB"},
      {"\tA", "\tA"},                    // only blanks are removed at the start
      {"a b  ", "A B  "},                // blanks at the end stay
      {"ab\rcd", "AB"},                  // ends before a CR
      {std::string("ab\0cd", 5), "AB"},  // or a NUL
      {"\xe4\xf6 z{}", "\xe4\xf6 Z{}"},  // only a-z change
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareCommandTail(c.raw), c.prepared) << c.raw;
}

TEST(CommandTail, JoinsTheWordsWithOneBlank) {
  char program[] = "adconva", a[] = "a", empty[] = "", b[] = "b c";
  char* argv[] = {program, a, empty, b, nullptr};
  EXPECT_EQ(JoinArguments(4, argv), "a  b c");
  EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(SplitArguments, YieldsSourceOutputAndTable) {
  const struct {
    std::string tail;
    FileNames names;
  } cases[] = {
      {"SONG.AMD SONG.PRQ SONG.TAB", {"SONG.AMD", "SONG.PRQ", "SONG.TAB"}},
      {"A.AMD LONGNAME.PRQ T.TAB", {"A.AMD", "LONGNAME.PRQ", "T.TAB"}},
      {"A  B   C  ", {"A", "B", "C"}},
      {"A B", {"A", "B", ""}},
      {"A B C D", {"A", "B", "C D"}},
      {"A B   C  D  ", {"A", "B", "C  D"}},
      {"A\tB C", {"A\tB", "C", ""}},
      {"A ", {"A", "", ""}},
      {"A    ", {"A", "", ""}},
  };
  for (const auto& c : cases) {
    const FileNames names = SplitArguments(c.tail);
    EXPECT_EQ(names.source, c.names.source) << c.tail;
    EXPECT_EQ(names.output, c.names.output) << c.tail;
    EXPECT_EQ(names.table, c.names.table) << c.tail;
  }
}

TEST(SplitArguments, ATailWithoutABlankIsAnIllegalFunctionCall) {
  try {
    SplitArguments("A");
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, kIllegalFunctionCall);
  }
}

// An importer that records what it was given and fails when asked to.
struct StubImporter final : Importer {
  static inline std::string seenSource, seenTable;
  static inline int failWith = 0;
  void Import(Workspace&, const std::string& source, const std::string& table) override {
    seenSource = source;
    seenTable = table;
    if (failWith != 0) RaiseFatalError(static_cast<std::uint8_t>(failWith));
  }
};

std::unique_ptr<Importer> MakeStub() { return std::make_unique<StubImporter>(); }
constexpr ProgramProfile kStubProfile{"ADCONVA", "AMD", MakeStub};

constexpr std::string_view kHeading = "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n";

struct RunOutcome {
  int status;
  std::string text;
  int keyWaits;
};

RunOutcome Invoke(std::string_view tail, bool interactive = false) {
  RecordingConsole console(interactive);
  const int status = RunInvocation(kStubProfile, tail, console);
  return RunOutcome{status, console.text(), console.keyWaits()};
}

TEST(Screens, HelpWinsOverEverythingElse) {
  const std::string help = std::string(kHeading) +
                           "Instrument Conversion Tables:\r\n"
                           "    A plain text file with a list of numbers, the numbers\r\n"
                           "being General MIDI Instrument Patches.\r\n"
                           "\r\n";
  for (const char* tail :
       {"/?", "A /?", "A.AMD B/?X C", "  /?  ", "--help", "-h", "-?", "--HELP  "}) {
    const RunOutcome run = Invoke(tail);
    EXPECT_EQ(run.status, 0) << tail;
    EXPECT_EQ(run.text, help) << tail;
  }
}

TEST(Screens, EmptyOrBlankTailShowsUsage) {
  const std::string usage = std::string(kHeading) +
                            "Format:\r\n"
                            "       ADCONVA [AMD] [PRQ] [TAB]\r\n"
                            "\r\n"
                            "Key:\r\n"
                            "       [AMD] - The AMD File to Convert\r\n"
                            "       [PRQ] - The PRQ File to Save\r\n"
                            "       [TAB] - The Instrument Conversion Tables\r\n"
                            "\r\n";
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
  StubImporter::failWith = 0;
  const RunOutcome run = Invoke("song.amd " + dir / "out.prq" + " my table");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text,
            std::string(kHeading) + "Importing AMD...Done!\r\nSaving PRQ...Done!\r\n\r\n");
  EXPECT_EQ(StubImporter::seenSource, "SONG.AMD");
  EXPECT_EQ(StubImporter::seenTable, "MY TABLE");
  EXPECT_EQ(testing_support::ReadBytes(dir / "OUT.PRQ").size(), 61785u);
}

TEST(Conversion, AFailureLeavesTheProgressMessageAloneOnItsLine) {
  StubImporter::failWith = kInputPastEndOfFile;
  const RunOutcome run = Invoke("A B C");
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

std::unique_ptr<Importer> MakeNothing() { throw std::bad_alloc(); }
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
