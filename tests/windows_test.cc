// End to end on Windows: the built programs run as child processes, as a Windows user would run
// them. Drive letters, device names, the null device, read-only and open files, long and
// non-ASCII names, letter case, and the bytes on standard output.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/small_songs.h"
#include "tests/test_support.h"

namespace {

using testing_support::AdconvaPath;
using testing_support::AdconvhPath;
using testing_support::Exists;
using testing_support::HasReport;
using testing_support::kEarlierPrq;
using testing_support::kPrqMark;
using testing_support::ListDirectory;
using testing_support::PathOf;
using testing_support::ReadBytes;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteBytes;
using namespace testing_support::small_songs;

constexpr char kHeading[] = "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n";

// A scratch directory with the small songs and the table in it.
struct Scratch {
  Scratch() {
    WriteBytes(dir / "SONG.AMD", SmallAmd());
    WriteBytes(dir / "SONG.HSC", SmallHsc());
    WriteBytes(dir / "T.TAB", kTable);
    WriteBytes(dir / "EARLIER.PRQ", kEarlierPrq);
  }
  RunResult Convert(const std::string& source, const std::string& output,
                    const std::string& program = AdconvaPath()) const {
    RunOptions options;
    options.workingDirectory = dir.path();
    return RunProgram(program, {source, output, "T.TAB"}, options);
  }
  TempDir dir;
};

TEST(WindowsConsole, EveryLineEndsWithCrLfWrittenAsBytes) {
  const RunResult help = RunProgram(AdconvaPath(), {"/?"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.output, std::string(kHeading) +
                             "Instrument Conversion Tables:\r\n"
                             "    A plain text file with a list of numbers, the numbers\r\n"
                             "being General MIDI Instrument Patches.\r\n\r\n");
  const Scratch scratch;
  const RunResult run = scratch.Convert("SONG.AMD", "NEW.PRQ");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output,
            std::string(kHeading) + "Importing AMD...Done!\r\nSaving PRQ...Done!\r\n\r\n");
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_TRUE(ReadBytes(scratch.dir / "NEW.PRQ") == ExpectedSmallAmdPrq());
  const RunResult hsc = scratch.Convert("song.hsc", "hsc.prq", AdconvhPath());
  EXPECT_EQ(hsc.exitStatus, 0) << hsc.output;
  EXPECT_TRUE(ReadBytes(scratch.dir / "HSC.PRQ") == ExpectedSmallHscPrq());
}

TEST(WindowsNames, DriveLettersNameRealDrives) {
  const Scratch scratch;
  // The scratch directory is on drive C: under its full name, and C:NAME is the current
  // directory of drive C.
  ASSERT_EQ(scratch.dir.path().substr(0, 2), "C:");
  std::filesystem::create_directory(PathOf(scratch.dir / "SUB"));
  const RunResult full = scratch.Convert(scratch.dir / "SONG.AMD", scratch.dir / "FULL.PRQ");
  EXPECT_EQ(full.exitStatus, 0) << full.output;
  const RunResult relative = scratch.Convert("C:SONG.AMD", "C:RELATIVE.PRQ");
  EXPECT_EQ(relative.exitStatus, 0) << relative.output;
  EXPECT_TRUE(ReadBytes(scratch.dir / "RELATIVE.PRQ") == ExpectedSmallAmdPrq());

  const struct {
    std::string output;
    int status;
    const char* message;
  } cases[] = {
      {"Q:\\NOWHERE.PRQ", 68, "Device unavailable"},  // a drive that does not exist
      {"A:B:C", 64, "Bad file name"},
      {"AB:C.PRQ", 64, "Bad file name"},
      {"OUT.PRQ:STREAM", 64, "Bad file name"},  // never a hidden stream
      {"LPT1:", 68, "Device unavailable"},
      {"EARLIER.PRQ\\", 76, "Path not found"},
      {"SUB\\", 75, "Path/File access error"},  // the directory itself: no file
      {"NO\\X.PRQ", 76, "Path not found"},
      {std::string(256, 'N') + ".PRQ", 64, "Bad file name"},  // a part over 255 characters
  };
  for (const auto& c : cases) {
    const std::vector<std::string> before = ListDirectory(scratch.dir.path());
    const RunResult run = scratch.Convert("SONG.AMD", c.output);
    EXPECT_EQ(run.exitStatus, c.status) << c.output.substr(0, 20) << run.output;
    EXPECT_TRUE(HasReport(run.output, c.message, "ADCONVA")) << run.output;
    EXPECT_EQ(ListDirectory(scratch.dir.path()), before) << c.output.substr(0, 20);
  }
}

TEST(WindowsNames, DeviceNamesNeverReachADevice) {
  const Scratch scratch;
  // NUL in any case, also with an extension, is the null device.
  for (const char* nul : {"NUL", "nul", "Nul.prq"}) {
    const RunResult run = scratch.Convert("SONG.AMD", nul);
    EXPECT_EQ(run.exitStatus, 0) << nul << run.output;
  }
  // The blanks Windows drops at a name's end do not hide a device name (a batch's --table
  // takes a name as it is given, blanks and all): CON is refused, NUL reads as empty.
  for (const auto& [table, status] : {std::pair{"CON ", 68}, std::pair{"NUL  ", 62}}) {
    RunOptions options;
    options.workingDirectory = scratch.dir.path();
    const RunResult run =
        RunProgram(AdconvaPath(), {"--batch", "--table", table, "SONG.AMD"}, options);
    EXPECT_EQ(run.exitStatus, status) << '"' << table << '"' << run.output;
  }
  // Only as the name's last part: as a directory it is a device name like the others.
  const RunResult under = scratch.Convert("SONG.AMD", "NUL\\X.PRQ");
  EXPECT_EQ(under.exitStatus, 68) << under.output;
  // Every other device name is refused, with or without an extension.
  for (const char* device :
       {"CON", "PRN", "AUX", "COM1", "com9", "LPT1", "LPT9.PRQ", "AUX.TXT", "SUB\\CON.PRQ", "COM0",
        "lpt0.prq", "COM\xC2\xB9", "LPT\xC2\xB2.TXT", "com\xC2\xB3", "CONIN$", "conout$.prq"}) {
    const RunResult run = scratch.Convert("SONG.AMD", device);
    EXPECT_EQ(run.exitStatus, 68) << device << run.output;
    EXPECT_TRUE(HasReport(run.output, "Device unavailable", "ADCONVA")) << device;
  }
  EXPECT_EQ(ListDirectory(scratch.dir.path()),
            (std::vector<std::string>{"EARLIER.PRQ", "SONG.AMD", "SONG.HSC", "T.TAB"}));
}

TEST(WindowsNames, ADeviceNameTypedInLowerCaseFailsInItsFilesStep) {
  // The name as typed is looked up before the upper-cased one: a device name there is the
  // file's failure, in the file's step, as the upper-cased name's is.
  const Scratch scratch;
  RunOptions options;
  options.workingDirectory = scratch.dir.path();
  const struct {
    std::vector<std::string> words;
    const char* step;
  } cases[] = {
      {{"SONG.AMD", "OUT.PRQ", "con.tab"}, "3B82"},
      {{"SONG.AMD", "aux.prq", "T.TAB"}, "3B84"},
      {{"nul.amd", "OUT.PRQ", "T.TAB"}, "3B83"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunProgram(AdconvaPath(), c.words, options);
    EXPECT_NE(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find(std::string(" at address ") + c.step + ":"), std::string::npos)
        << run.output;
  }
}

TEST(WindowsFiles, AReadOnlyOpenLockedOrInputTargetIsRefusedAndKept) {
  const Scratch scratch;
  const std::wstring earlier = PathOf(scratch.dir / "EARLIER.PRQ").wstring();
  ASSERT_TRUE(SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_READONLY));
  RunResult run = scratch.Convert("SONG.AMD", "EARLIER.PRQ");
  EXPECT_EQ(run.exitStatus, 75) << run.output;
  EXPECT_TRUE(HasReport(run.output, "Path/File access error", "ADCONVA")) << run.output;
  SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Held open by another program that shares it with nobody.
  const HANDLE held =
      CreateFileW(earlier.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  run = scratch.Convert("SONG.AMD", "EARLIER.PRQ");
  CloseHandle(held);
  EXPECT_EQ(run.exitStatus, 70) << run.output;
  EXPECT_TRUE(HasReport(run.output, "Permission denied", "ADCONVA")) << run.output;

  // Shared for reading and writing, but not to be deleted, as the replace must.
  const HANDLE undeletable =
      CreateFileW(earlier.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(undeletable, INVALID_HANDLE_VALUE);
  run = scratch.Convert("SONG.AMD", "EARLIER.PRQ");
  CloseHandle(undeletable);
  EXPECT_EQ(run.exitStatus, 70) << run.output;
  EXPECT_TRUE(HasReport(run.output, "Permission denied", "ADCONVA")) << run.output;

  // Shared, but a few bytes of it locked by another program.
  const HANDLE locker = CreateFileW(earlier.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locker, INVALID_HANDLE_VALUE);
  OVERLAPPED place{};
  place.Offset = 4;
  ASSERT_TRUE(LockFileEx(locker, LOCKFILE_EXCLUSIVE_LOCK, 0, 3, 0, &place));
  run = scratch.Convert("SONG.AMD", "EARLIER.PRQ");
  UnlockFileEx(locker, 0, 3, 0, &place);
  CloseHandle(locker);
  EXPECT_EQ(run.exitStatus, 70) << run.output;
  EXPECT_TRUE(HasReport(run.output, "Permission denied", "ADCONVA")) << run.output;

  // The run's own module or table, by another letter case.
  for (const char* input : {"song.amd", "t.tab"}) {
    run = scratch.Convert("SONG.AMD", input);
    EXPECT_EQ(run.exitStatus, 70) << input << run.output;
    EXPECT_TRUE(HasReport(run.output, "Permission denied", "ADCONVA")) << run.output;
  }
  const std::vector<std::uint8_t> module = SmallAmd();
  EXPECT_TRUE(ReadBytes(scratch.dir / "SONG.AMD") == std::string(module.begin(), module.end()));
  EXPECT_EQ(ReadBytes(scratch.dir / "T.TAB"), kTable);

  EXPECT_EQ(ReadBytes(scratch.dir / "EARLIER.PRQ"), kEarlierPrq);
  EXPECT_EQ(ListDirectory(scratch.dir.path()),
            (std::vector<std::string>{"EARLIER.PRQ", "SONG.AMD", "SONG.HSC", "T.TAB"}));
}

TEST(WindowsFiles, AFileThatIsNoPrqFileIsKept) {
  const Scratch scratch;
  for (const std::string& standing : {std::string("1, 2\r\n"), kPrqMark.substr(0, 8)}) {
    WriteBytes(scratch.dir / "OTHER.PRQ", standing);
    const RunResult run = scratch.Convert("SONG.AMD", "OTHER.PRQ");
    EXPECT_EQ(run.exitStatus, 58) << run.output;
    EXPECT_TRUE(HasReport(run.output, "File already exists", "ADCONVA")) << run.output;
    EXPECT_EQ(ReadBytes(scratch.dir / "OTHER.PRQ"), standing);
  }
  EXPECT_EQ(
      ListDirectory(scratch.dir.path()),
      (std::vector<std::string>{"EARLIER.PRQ", "OTHER.PRQ", "SONG.AMD", "SONG.HSC", "T.TAB"}));
  WriteBytes(scratch.dir / "EMPTY.PRQ", "");
  EXPECT_EQ(scratch.Convert("SONG.AMD", "EMPTY.PRQ").exitStatus, 0);
  EXPECT_TRUE(ReadBytes(scratch.dir / "EMPTY.PRQ") == ExpectedSmallAmdPrq());
}

TEST(WindowsBatch, NamesWithBlanksInQuotesEachBesideItsSong) {
  const Scratch scratch;
  WriteBytes(scratch.dir / "song one.amd", SmallAmd());
  WriteBytes(scratch.dir / "song one.tab", kTable);
  WriteBytes(scratch.dir / "song.tab", kTable);  // found for SONG.AMD whatever its case
  RunOptions options;
  options.workingDirectory = scratch.dir.path();
  const RunResult run =
      RunProgram(AdconvaPath(), {"--batch", "song one.amd", "SONG.AMD", "none.amd"}, options);
  EXPECT_EQ(run.exitStatus, 53) << run.output;
  EXPECT_EQ(run.output,
            "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n"
            "song one.amd -> song one.prq: Done!\r\n"
            "SONG.AMD -> SONG.PRQ: Done!\r\n"
            "none.amd: none.TAB: File not found (53)\r\n"  // the table is looked for first
            "2 of 3 songs converted\r\n\r\n");
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_TRUE(ReadBytes(scratch.dir / "song one.prq") == ExpectedSmallAmdPrq());
  EXPECT_TRUE(ReadBytes(scratch.dir / "SONG.PRQ") == ExpectedSmallAmdPrq());
}

TEST(WindowsBatch, ASongNamedWithDotsAtItsEndGetsTheNamesBesideTheFileWindowsOpens) {
  const Scratch scratch;
  WriteBytes(scratch.dir / "demo.amd", SmallAmd());
  WriteBytes(scratch.dir / "demo.tab", kTable);
  RunOptions options;
  options.workingDirectory = scratch.dir.path();
  const RunResult run = RunProgram(AdconvaPath(), {"--batch", "--midi", "demo.amd."}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output,
            "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n"
            "demo.amd. -> demo.prq, demo.mid: Done!\r\n"
            "1 of 1 song converted\r\n\r\n");
  EXPECT_TRUE(ReadBytes(scratch.dir / "demo.prq") == ExpectedSmallAmdPrq());
}

TEST(WindowsBatch, AWildcardIsExpandedAsCmdLeavesIt) {
  // cmd hands "*.amd" to the program as it is; the batch expands it, in byte order, and a
  // pattern that matches nothing stays a name.
  const Scratch scratch;
  WriteBytes(scratch.dir / "b song.amd", SmallAmd());
  WriteBytes(scratch.dir / "a.amd", SmallAmd());
  WriteBytes(scratch.dir / "gm.tab", kTable);
  RunOptions options;
  options.workingDirectory = scratch.dir.path();
  const RunResult run =
      RunProgram(AdconvaPath(), {"--batch", "--table", "gm.tab", "*.amd", "none*.hsc"}, options);
  EXPECT_EQ(run.output,
            "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n"
            "SONG.AMD -> SONG.PRQ: Done!\r\n"  // the scratch folder's own song, first in byte order
            "a.amd -> a.prq: Done!\r\n"
            "b song.amd -> b song.prq: Done!\r\n"
            "none*.hsc: Bad file name (64)\r\n"
            "3 of 4 songs converted\r\n\r\n");
}

TEST(WindowsFiles, APreviewReplacesOnlyAMidiFile) {
  const Scratch scratch;
  WriteBytes(scratch.dir / "song one.amd", SmallAmd());
  WriteBytes(scratch.dir / "song one.tab", kTable);
  RunOptions options;
  options.workingDirectory = scratch.dir.path();
  const std::vector<std::string> words = {"--midi", "song one.amd", "My Preview.mid"};
  const RunResult made = RunProgram(AdconvaPath(), words, options);
  EXPECT_EQ(made.exitStatus, 0) << made.output;
  EXPECT_EQ(made.output,
            "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n"
            "Importing AMD...Done!\r\nSaving MIDI...Done!\r\n\r\n");
  const std::string preview = ReadBytes(scratch.dir / "My Preview.mid");
  EXPECT_EQ(preview.substr(0, 4), "MThd");
  EXPECT_EQ(RunProgram(AdconvaPath(), words, options).exitStatus, 0);  // a MIDI file: replaced
  EXPECT_EQ(ReadBytes(scratch.dir / "My Preview.mid"), preview);
  WriteBytes(scratch.dir / "notes.mid", kPrqMark);
  const RunResult kept =
      RunProgram(AdconvaPath(), {"--midi", "song one.amd", "notes.mid"}, options);
  EXPECT_EQ(kept.exitStatus, 58) << kept.output;
  EXPECT_EQ(ReadBytes(scratch.dir / "notes.mid"), kPrqMark);
}

TEST(WindowsFiles, AReplacedFileKeepsItsNameAndANewOneIsUpperCase) {
  const Scratch scratch;
  WriteBytes(scratch.dir / "mixed.Prq", kEarlierPrq);
  EXPECT_EQ(scratch.Convert("SONG.AMD", "MIXED.PRQ").exitStatus, 0);
  EXPECT_EQ(scratch.Convert("song.amd", "fresh.prq").exitStatus, 0);
  EXPECT_EQ(ListDirectory(scratch.dir.path()),
            (std::vector<std::string>{"EARLIER.PRQ", "FRESH.PRQ", "SONG.AMD", "SONG.HSC", "T.TAB",
                                      "mixed.Prq"}));
  EXPECT_TRUE(ReadBytes(scratch.dir / "mixed.Prq") == ExpectedSmallAmdPrq());
}

TEST(WindowsFiles, LongAndNonAsciiNamesWork) {
  const Scratch scratch;
  // Past the classic limit of 260 characters.
  std::string deep;
  for (int i = 0; i < 3; ++i) deep += std::string(120, 'D') + "\\";
  std::filesystem::create_directories(PathOf(scratch.dir / deep));
  const std::string longName = scratch.dir / (deep + "LONG.PRQ");
  ASSERT_GT(longName.size(), 300u);
  for (int run = 0; run < 2; ++run) {
    const RunResult result = scratch.Convert("SONG.AMD", longName);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
  }
  EXPECT_TRUE(ReadBytes(longName) == ExpectedSmallAmdPrq());

  // A name far past 4,095 characters (the POSIX limit): Windows takes 32,767 before it
  // shortens the path. (Wine keeps its files under a POSIX path, so the file's own path stays
  // short here.)
  std::string roundabout;
  while (roundabout.size() < 6000) roundabout += ".\\";
  const RunResult roundaboutRun = scratch.Convert("SONG.AMD", roundabout + "FAR.PRQ");
  EXPECT_EQ(roundaboutRun.exitStatus, 0) << roundaboutRun.output.substr(0, 200);
  EXPECT_TRUE(ReadBytes(scratch.dir / "FAR.PRQ") == ExpectedSmallAmdPrq());

  // A part of 255 characters and a dot, which Windows drops.
  const std::string longest(255, 'L');
  const RunResult dotted = scratch.Convert("SONG.AMD", longest + ".");
  EXPECT_EQ(dotted.exitStatus, 0) << dotted.output;
  EXPECT_TRUE(ReadBytes(scratch.dir / longest) == ExpectedSmallAmdPrq());

  // Names beyond ASCII travel as wide text; only a-z are upper-cased.
  const std::string song = "Lied_\xc3\xa9t\xc3\xa9.amd";
  WriteBytes(scratch.dir / song, SmallAmd());
  const RunResult run = scratch.Convert(song, "chanson_\xc3\xa9t\xc3\xa9.prq");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(ReadBytes(scratch.dir / "CHANSON_\xc3\xa9T\xc3\xa9.PRQ") == ExpectedSmallAmdPrq());
}

TEST(WindowsFiles, TheExamplesConvertToTheExpectedFiles) {
  const Scratch scratch;
  const std::string examples = testing_support::ExamplesPath();
  const std::string tab = examples + "\\demo.tab";
  const struct {
    std::string program, module, expected;
  } cases[] = {{AdconvaPath(), "demo.amd", "demo-amd.prq"},
               {AdconvaPath(), "demo-packed.amd", "demo-amd.prq"},
               {AdconvhPath(), "demo.hsc", "demo-hsc.prq"}};
  for (const auto& c : cases) {
    const RunResult run =
        RunProgram(c.program, {examples + "\\" + c.module, scratch.dir / "OUT.PRQ", tab});
    EXPECT_EQ(run.exitStatus, 0) << c.module << run.output;
    EXPECT_TRUE(ReadBytes(scratch.dir / "OUT.PRQ") ==
                ReadBytes(testing_support::ExpectedPath() + "\\" + c.expected))
        << c.module;
  }
}

}  // namespace
