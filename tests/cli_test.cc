// End to end: the built programs run as child processes, as a user would run them.
// POSIX only (Windows has tests/windows_test.cc): names, devices and rights as a POSIX system
// has them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "tests/module_builder.h"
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
using testing_support::ReadBytes;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteBytes;
using namespace testing_support::small_songs;

struct Program {
  std::string path;
  std::string name;
  std::string word;
};

std::vector<Program> BothPrograms() {
  return {{AdconvaPath(), "ADCONVA", "AMD"}, {AdconvhPath(), "ADCONVH", "HSC"}};
}

std::string Heading(const Program& program) {
  return "\r\n" + program.name + " - " + program.word + " to PRQ Song Converter\r\n\r\n";
}

TEST(Screens, HelpAndUsageByteForByte) {
  for (const Program& program : BothPrograms()) {
    const RunResult help = RunProgram(program.path, {"/?"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.output, Heading(program) +
                               "Instrument Conversion Tables:\r\n"
                               "    A plain text file with a list of numbers, the numbers\r\n"
                               "being General MIDI Instrument Patches.\r\n\r\n");
    const RunResult usage = RunProgram(program.path, {});
    EXPECT_EQ(usage.exitStatus, 0);
    EXPECT_EQ(usage.output, Heading(program) + "Format:\r\n       " + program.name + " [" +
                                program.word + "] [PRQ] [TAB]\r\n\r\nKey:\r\n       [" +
                                program.word + "] - The " + program.word +
                                " File to Convert\r\n"
                                "       [PRQ] - The PRQ File to Save\r\n"
                                "       [TAB] - The Instrument Conversion Tables\r\n\r\n");
    EXPECT_EQ(RunProgram(program.path, {"   "}).output, usage.output);
    const RunResult version = RunProgram(program.path, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.output.starts_with(program.name + " version ")) << version.output;
    const RunResult single = RunProgram(program.path, {"song"});
    EXPECT_EQ(single.exitStatus, 5);
    EXPECT_TRUE(single.output.starts_with(Heading(program) +
                                          "\r\nIllegal function call in module " + program.name +
                                          "  at address "));
    for (const RunResult* run : {&help, &usage, &version, &single}) EXPECT_EQ(run->errorOutput, "");
  }
}

TEST(Conversion, WritesTheSongAndReportsProgress) {
  TempDir dir;
  WriteBytes(dir / "song.amd", SmallAmd());
  WriteBytes(dir / "song.hsc", SmallHsc());
  WriteBytes(dir / "gm.tab", kTable);
  WriteBytes(dir / "OLD.PRQ",
             kPrqMark + std::string(100000, 'x'));  // a longer file is replaced whole
  WriteBytes(dir / "TINY.PRQ", kPrqMark);           // the mark alone is enough
  chmod((dir / "OLD.PRQ").c_str(), 0640);

  const struct {
    Program program;
    std::string source, output, expected;
  } cases[] = {
      {BothPrograms()[0], "song.amd", "new.prq", ExpectedSmallAmdPrq()},
      {BothPrograms()[1], "Song.Hsc", "old.prq", ExpectedSmallHscPrq()},
      {BothPrograms()[0], "SONG.AMD", "tiny.prq", ExpectedSmallAmdPrq()},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = RunProgram(c.program.path, {c.source, c.output, "gm.tab"}, options);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, Heading(c.program) + "Importing " + c.program.word +
                              "...Done!\r\nSaving PRQ...Done!\r\n\r\n");
    EXPECT_EQ(run.errorOutput, "");
    std::string name = c.output;
    for (char& ch : name) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    EXPECT_TRUE(ReadBytes(dir / name) == c.expected) << name;
  }
  struct stat status {};
  stat((dir / "OLD.PRQ").c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"NEW.PRQ", "OLD.PRQ", "TINY.PRQ", "gm.tab", "song.amd",
                                      "song.hsc"}));
}

TEST(Failures, TheAddressNamesTheStepThatFailed) {
  // The report's first number: 3B81 the command line, 3B82 the TAB file, 3B83 the module,
  // 3B84 the PRQ file.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* step;
  } cases[] = {
      {{"SONG.AMD"}, 5, "3B81"},
      {{"SONG.AMD", "OUT.PRQ", "NONE.TAB"}, 53, "3B82"},
      {{"SONG.AMD", "OUT.PRQ", "BIG.TAB"}, 6, "3B82"},
      {{"SONG.AMD", "OUT.PRQ"}, 52, "3B82"},
      {{"NONE.AMD", "OUT.PRQ", "T.TAB"}, 53, "3B83"},
      {{"SONG.HSC", "OUT.PRQ", "T.TAB"}, 13, "3B83"},
      {{"SONG.AMD", "OUT.PRQ", "BAD.TAB"}, 5, "3B83"},  // a cell's patch, from the table
      {{"SONG.AMD", "SUB", "T.TAB"}, 75, "3B84"},
      {{"SONG.AMD", "T.TAB", "T.TAB"}, 70, "3B84"},
      {{"--instruments", "NONE.AMD", "T.TAB"}, 53, "3B83"},
      {{"--instruments", "SONG.AMD", "NONE.TAB"}, 53, "3B82"},
  };
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  WriteBytes(dir / "SONG.HSC", SmallHsc());
  WriteBytes(dir / "T.TAB", kTable);
  WriteBytes(dir / "BIG.TAB", "1, 40000\r\n");
  WriteBytes(dir / "BAD.TAB", "300, 300\r\n");
  std::filesystem::create_directory(dir / "SUB");
  RunOptions options;
  options.workingDirectory = dir.path();
  for (const auto& c : cases) {
    const RunResult run = RunProgram(AdconvaPath(), c.arguments, options);
    EXPECT_EQ(run.exitStatus, c.status) << c.arguments.back() << run.output;
    EXPECT_NE(run.output.find(std::string(" at address ") + c.step + ":"), std::string::npos)
        << c.step << run.output;
  }
}

// A report's whole screen with the place within its step (the address's second number, which
// folds in source lines) left out.
std::string WithoutPlaceInStep(std::string screen) {
  for (std::size_t at = screen.find(" at address "); at != std::string::npos;
       at = screen.find(" at address ", at + 1)) {
    const std::size_t offset = at + std::string(" at address XXXX:").size();
    if (offset + 4 <= screen.size()) screen.replace(offset, 4, "----");
  }
  return screen;
}

TEST(Failures, TheReportNamesTheFileItsStepWasAbout) {
  const std::string amd = "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n";
  const std::string hsc = "\r\nADCONVH - HSC to PRQ Song Converter\r\n\r\n";
  const auto report = [](const char* message, const char* program, const char* step) {
    return std::string("\r\n") + message + " in module " + program + "  at address " + step +
           ":----\r\n";
  };
  const struct {
    std::string program;
    std::vector<std::string> words;
    std::string screen;
  } cases[] = {
      {AdconvaPath(),
       {"NONE.AMD", "OUT.PRQ", "T.TAB"},
       amd + "Importing AMD..." + report("File not found", "ADCONVA", "3B83") +
           "AMD file: NONE.AMD\r\n"},
      {AdconvaPath(),
       {"SONG.AMD", "OUT.PRQ", "NONE.TAB"},
       amd + "Importing AMD..." + report("File not found", "ADCONVA", "3B82") +
           "TAB file: NONE.TAB\r\n"},
      {AdconvaPath(),
       {"SONG.AMD", "OUT.PRQ"},
       amd + "Importing AMD..." + report("Bad file name or number", "ADCONVA", "3B82") +
           "TAB file: none named\r\n"},
      {AdconvaPath(),
       {"SONG.AMD", "OUT.PRQ", "SONG.AMD"},
       amd + "Importing AMD..." + report("Type mismatch", "ADCONVA", "3B82") +
           "TAB file: SONG.AMD\r\n"},
      // A cell's entry outside 0-255 fails the module's step; the number is the table's.
      {AdconvaPath(),
       {"SONG.AMD", "OUT.PRQ", "BAD.TAB"},
       amd + "Importing AMD..." + report("Illegal function call", "ADCONVA", "3B83") +
           "TAB file: BAD.TAB\r\n"},
      {AdconvaPath(),
       {"SONG.AMD", "NOTES.TXT", "T.TAB"},
       amd + "Importing AMD...Done!\r\nSaving PRQ..." +
           report("File already exists", "ADCONVA", "3B84") + "PRQ file: NOTES.TXT\r\n"},
      {AdconvaPath(),
       {"SONG.AMD", "SONG.AMD", "T.TAB"},
       amd + "Importing AMD...Done!\r\nSaving PRQ..." +
           report("Permission denied", "ADCONVA", "3B84") + "PRQ file: SONG.AMD\r\n"},
      {AdconvhPath(),
       {"SONG.AMD", "OUT.PRQ", "T.TAB"},
       hsc + "Importing HSC..." + report("Type mismatch", "ADCONVH", "3B83") +
           "HSC file: SONG.AMD (an AMD module: adconva converts it)\r\n"},
      {AdconvaPath(),
       {"SONG.HSC", "OUT.PRQ", "T.TAB"},
       amd + "Importing AMD..." + report("Type mismatch", "ADCONVA", "3B83") +
           "AMD file: SONG.HSC (an HSC module: adconvh converts it)\r\n"},
      {AdconvaPath(),
       {"EARLIER.PRQ", "OUT.PRQ", "T.TAB"},
       amd + "Importing AMD..." + report("Type mismatch", "ADCONVA", "3B83") +
           "AMD file: EARLIER.PRQ\r\n"},
      // Zeros that would pass the HSC checks were there enough of them: a file too short to
      // be an HSC module gets no note.
      {AdconvaPath(),
       {"ZEROS.AMD", "OUT.PRQ", "T.TAB"},
       amd + "Importing AMD..." + report("Type mismatch", "ADCONVA", "3B83") +
           "AMD file: ZEROS.AMD\r\n"},
      // The command line's own step names no file.
      {AdconvaPath(), {"SONG.AMD"}, amd + report("Illegal function call", "ADCONVA", "3B81")},
      // The other modes, with names as the shell gives them.
      {AdconvaPath(),
       {"--midi", "none.amd", "out.mid"},
       amd + "Importing AMD..." + report("File not found", "ADCONVA", "3B82") +
           "TAB file: none.TAB\r\n"},
      {AdconvaPath(),
       {"--midi", "SONG.AMD", "notes.txt", "T.TAB"},
       amd + "Importing AMD...Done!\r\nSaving MIDI..." +
           report("File already exists", "ADCONVA", "3B84") + "MIDI file: notes.txt\r\n"},
      {AdconvaPath(),
       {"--make-table", "SONG.AMD", "T.TAB"},
       amd + "Importing AMD...Done!\r\nSaving TAB..." +
           report("File already exists", "ADCONVA", "3B84") + "TAB file: T.TAB\r\n"},
      {AdconvaPath(),
       {"--instruments", "SONG.AMD", "NONE.TAB"},
       amd + report("File not found", "ADCONVA", "3B82") + "TAB file: NONE.TAB\r\n"},
  };
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  WriteBytes(dir / "SONG.HSC", SmallHsc());
  WriteBytes(dir / "T.TAB", kTable);
  WriteBytes(dir / "BAD.TAB", "300, 300\r\n");
  WriteBytes(dir / "NOTES.TXT", "my notes\r\n");
  WriteBytes(dir / "notes.txt", "my notes\r\n");
  WriteBytes(dir / "EARLIER.PRQ", kEarlierPrq);
  WriteBytes(dir / "ZEROS.AMD", std::string(100, '\0'));
  RunOptions options;
  options.workingDirectory = dir.path();
  for (const auto& c : cases) {
    const RunResult run = RunProgram(c.program, c.words, options);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_EQ(WithoutPlaceInStep(run.output), c.screen);
  }
}

TEST(SingleRuns, TellWhatABatchLineTellsOnALineOfTheirOwn) {
  // The small song's notes use entry 1, its instrument with a sound.
  const struct {
    const char* table;
    std::string after;  // the lines after "Saving PRQ...Done!"
  } cases[] = {
      {kTable, "\r\n"},  // nothing to tell: the screen as it always was
      {"10\r\n", "(the table has 1 number, the notes use entry 1)\r\n\r\n"},
      {"1\n2\n",
       "(the table has 1 number, the notes use entry 1; the table's lines end in LF alone: its "
       "numbers ran together)\r\n\r\n"},
      // LF alone, and enough numbers all the same: nothing to tell.
      {"10,\n20\n", "\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteBytes(dir / "SONG.AMD", SmallAmd());
    WriteBytes(dir / "T.TAB", c.table);
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = RunProgram(AdconvaPath(), {"SONG.AMD", "OUT.PRQ", "T.TAB"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output,
              "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\nImporting "
              "AMD...Done!\r\nSaving PRQ...Done!\r\n" +
                  c.after);
  }
}

TEST(Instruments, ThePatchColumnShowsAnEntrysMove) {
  // The keys stay the song's own; the move stands right after the number, as the table writes
  // it. "33 +12" is two fields.
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  WriteBytes(dir / "M.TAB", "0, 33+12, 2, 48-24\r\n");
  WriteBytes(dir / "TWO.TAB", "0, 33 +12\r\n");
  RunOptions options;
  options.workingDirectory = dir.path();
  RunResult run = RunProgram(AdconvaPath(), {"--instruments", "SONG.AMD", "M.TAB"}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("\r\n  1     1 1         52-52   held FM                         "
                            "                       33+12 Electric Bass (finger)\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("  48-24 String Ensemble 1\r\n"), std::string::npos) << run.output;
  run = RunProgram(AdconvaPath(), {"--instruments", "SONG.AMD", "TWO.TAB"}, options);
  EXPECT_NE(run.output.find("52-52   held FM                                                33 "
                            "Electric Bass (finger)\r\n"),
            std::string::npos)
      << run.output;
}

TEST(Instruments, AnEntryWithoutARecordSaysSo) {
  // An AMD note before any instrument plays entry 0, and a cell can name instruments 27-31:
  // the module has no record of any of them. The module's line tells of each, and the sound
  // column says "no record", never a sound or another entry it would be the same as. Key 49:
  // octave 4 times 12, plus pitch 1 (C).
  TempDir dir;
  modules::AmdModuleBuilder module(1);
  module.SetCell(0, 0, 0, {1, 4, 0, 0, 0});
  module.SetCell(0, 1, 1, {1, 4, 27, 0, 0});
  module.SetCell(0, 2, 2, {1, 4, 28, 0, 0});
  WriteBytes(dir / "SONG.AMD", module.bytes());
  RunOptions options;
  options.workingDirectory = dir.path();
  const RunResult run = RunProgram(AdconvaPath(), {"--instruments", "SONG.AMD"}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("SONG.AMD: AMD module, unpacked, 1 pattern converted, 128 orders in "
                            "the song; entry 0 has no instrument record, 1 note; entry 27 has no "
                            "instrument record, 1 note; entry 28 has no instrument record, 1 "
                            "note\r\n"),
            std::string::npos)
      << run.output;
  for (const char* line : {"\r\n  0     1 1         49-49   no record\r\n",
                           "\r\n 27     1 2         49-49   no record\r\n",
                           "\r\n 28     1 3         49-49   no record\r\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
  EXPECT_EQ(run.output.find("same as 0"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("same as 27"), std::string::npos) << run.output;
}

TEST(Instruments, TheListingShowsWhatTheConversionWouldUseAndWritesNothing) {
  // SmallAmd plays one note, D# of octave 4 (key 52) on channel 1 with instrument 1, in a song
  // of one order; channels 2-9 take entry 0 until an instrument, and channel 9's last cell
  // names instrument 3 without a note. SmallHsc plays one, note byte 49 on channel 1 with entry
  // 2 (effect 50 - 48), in a file of two patterns whose order list has no end mark (0xFF), so
  // all 51 count; channels 2-9 take entries 1-8 from the start. Their instrument records are
  // zero bytes (attack 0, silent) but for instrument 1 of SmallAmd and entry 2 of SmallHsc,
  // which hold their level. The table gives entries 0-3 patches 10 (Music Box), 20 (Reed
  // Organ), 30 (Distortion Guitar) and 40 (Violin), the rest 0. The module's name is shown as
  // given.
  const struct {
    Program program;
    std::string song;
    std::string listing;
  } cases[] = {
      {BothPrograms()[0], "song.amd",
       "song.amd: AMD module, unpacked, 2 patterns converted, 1 order in the song\r\n"
       "  # notes channels  keys    sound             same as    name                     patch\r\n"
       "  0     0 2-9       -       before any instrument                                  "
       "10 Music Box\r\n"
       "  1     1 1         52-52   held FM                                                "
       "20 Reed Organ\r\n"
       "  3     0 9         -       named, no notes                                        "
       "40 Violin\r\n"},
      {BothPrograms()[1], "song.hsc",
       "song.hsc: HSC module, 2 patterns converted, 51 orders in the song\r\n"
       "  # notes channels  keys    sound             same as      patch\r\n"
       "  1     0 2         -       before any instrument change    20 Reed Organ\r\n"
       // Its carrier's multiple is 0, a half: it sounds an octave below its note.
       "  2     1 1         49-49   held FM -12                     30 Distortion Guitar\r\n"
       "  3     0 4         -       before any instrument change    40 Violin\r\n"
       "  4     0 5         -       before any instrument change     0 Acoustic Grand Piano\r\n"
       "  5     0 6         -       before any instrument change     0 Acoustic Grand Piano\r\n"
       "  6     0 7         -       before any instrument change     0 Acoustic Grand Piano\r\n"
       "  7     0 8         -       before any instrument change     0 Acoustic Grand Piano\r\n"
       "  8     0 9         -       before any instrument change     0 Acoustic Grand Piano\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteBytes(dir / "SONG.AMD", SmallAmd());
    WriteBytes(dir / "SONG.HSC", SmallHsc());
    WriteBytes(dir / "T.TAB", kTable);
    const std::vector<std::string> before = ListDirectory(dir.path());
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = RunProgram(c.program.path, {"--instruments", c.song, "t.tab"}, options);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const std::string heading =
        "\r\n" + c.program.name + " - " + c.program.word + " to PRQ Song Converter\r\n\r\n";
    EXPECT_EQ(run.output, heading + c.listing + "\r\n");
    EXPECT_EQ(run.errorOutput, "");
    EXPECT_EQ(ListDirectory(dir.path()), before);
  }
}

TEST(Instruments, AStartingTableConvertsTheSongAndListsAsItSays) {
  // Instrument 1 "Flute", 2 "Bassdrum" and 3 without a name, playing only B of octave 2 (key 36),
  // each on its own channel, from rows 0, 1 and 2; zero registers: silent FM.
  modules::AmdModuleBuilder amd(1);
  const std::array<std::uint8_t, 11> zero{};
  amd.SetInstrument(1, "Flute~1", zero);  // '~' is printable, and stays
  amd.SetInstrument(2, "Bassdrum", zero);
  amd.SetCell(0, 0, 0, {1, 4, 1, 0, 0});
  amd.SetCell(0, 1, 1, {1, 4, 2, 0, 0});
  amd.SetCell(0, 2, 2, {12, 2, 3, 0, 0});  // the highest key a bass plays
  amd.SetCell(0, 3, 3, {1, 3, 4, 0, 0});   // key 37: no bass
  const std::string table =
      "0'before-any-instrument-ch2-9\r\n"  // channels 2-9 before their first instrument
      "73'Flute~1-silent-FM-ch1\r\n"
      "164'Bassdrum-silent-FM-ch2\r\n"  // a bass drum: percussion key 36
      "33'silent-FM-ch3\r\n"            // only low keys: a bass
      "0'silent-FM-ch4\r\n";
  TempDir dir;
  WriteBytes(dir / "My Song.amd", amd.bytes());
  RunOptions options;
  options.workingDirectory = dir.path();
  const RunResult made = RunProgram(AdconvaPath(), {"--make-table", "My Song.amd"}, options);
  EXPECT_EQ(made.exitStatus, 0) << made.output;
  EXPECT_EQ(made.output,
            Heading(BothPrograms()[0]) + "Importing AMD...Done!\r\nSaving TAB...Done!\r\n\r\n");
  EXPECT_EQ(ReadBytes(dir / "My Song.TAB"), table);
  // It converts the song, and the listing shows the same patches.
  ASSERT_EQ(symlink("My Song.amd", (dir / "song.amd").c_str()), 0);
  ASSERT_EQ(symlink("My Song.TAB", (dir / "song.tab").c_str()), 0);
  EXPECT_EQ(RunProgram(AdconvaPath(), {"song.amd", "song.prq", "song.tab"}, options).exitStatus, 0);
  // Without a table the module alone is listed, by the name as given.
  const RunResult alone = RunProgram(AdconvaPath(), {"--instruments", "My Song.amd"}, options);
  EXPECT_EQ(alone.exitStatus, 0) << alone.output;
  EXPECT_NE(alone.output.find("\r\nMy Song.amd: AMD module"), std::string::npos) << alone.output;
  const RunResult listed =
      RunProgram(AdconvaPath(), {"--instruments", "My Song.amd", "My Song.TAB"}, options);
  EXPECT_EQ(listed.exitStatus, 0);
  for (const char* patch : {"  0 Acoustic Grand Piano", " 73 Flute", "164 percussion Bass Drum 1",
                            " 33 Electric Bass (finger)"}) {
    EXPECT_NE(listed.output.find(patch), std::string::npos) << patch << listed.output;
  }
  // Never over an existing file, an empty one or the song itself included.
  for (const auto& [name, status] :
       {std::pair{"My Song.TAB", 58}, {"empty.tab", 58}, {"My Song.amd", 70}}) {
    if (std::string(name) == "empty.tab") WriteBytes(dir / name, "");
    const std::string before = ReadBytes(dir / name);
    EXPECT_EQ(RunProgram(AdconvaPath(), {"--make-table", "My Song.amd", name}, options).exitStatus,
              status)
        << name;
    EXPECT_EQ(ReadBytes(dir / name), before) << name;
  }
}

TEST(Batch, FewFilesOpenAtOnceStillConvertEverySong) {
  // 40 songs with 16 or 32 files open at most, each replacing its PRQ file: fewer songs in
  // flight, and no descriptor left open by one save to be missed by the next.
  TempDir dir;
  std::vector<std::string> words = {"--batch", "--force", "--table", "t.tab"};
  for (int i = 0; i < 40; ++i) {
    const std::string song = "s" + std::to_string(i) + ".amd";
    WriteBytes(dir / song, SmallAmd());
    WriteBytes(dir / ("s" + std::to_string(i) + ".prq"), kEarlierPrq);
    words.push_back(song);
  }
  WriteBytes(dir / "t.tab", kTable);
  for (const long limit : {16L, 32L}) {
    RunOptions options;
    options.workingDirectory = dir.path();
    options.descriptorLimit = limit;
    const RunResult run = RunProgram(AdconvaPath(), words, options);
    EXPECT_EQ(run.exitStatus, 0) << limit << run.output;
    EXPECT_NE(run.output.find("40 of 40 songs converted"), std::string::npos) << run.output;
  }
}

TEST(Conversion, AnInputIsNeverTheOutput) {
  // The module or the table by any name: another case, a symbolic link, a hard link.
  const std::vector<std::string> outputs = {"SONG.AMD", "song.amd", "LINK.PRQ",   "HARD.PRQ",
                                            "T.TAB",    "t.tab",    "TABLINK.PRQ"};
  const std::vector<std::uint8_t> module = SmallAmd();
  const std::string moduleBytes(module.begin(), module.end());
  for (const std::string& output : outputs) {
    TempDir dir;
    WriteBytes(dir / "SONG.AMD", SmallAmd());
    WriteBytes(dir / "T.TAB", kTable);
    std::filesystem::create_symlink("SONG.AMD", dir / "LINK.PRQ");
    std::filesystem::create_hard_link(dir / "SONG.AMD", dir / "HARD.PRQ");
    std::filesystem::create_symlink("T.TAB", dir / "TABLINK.PRQ");
    const std::vector<std::string> before = ListDirectory(dir.path());
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = RunProgram(AdconvaPath(), {"song.amd", output, "t.tab"}, options);
    EXPECT_EQ(run.exitStatus, 70) << output;
    EXPECT_NE(run.output.find("Saving PRQ..."), std::string::npos) << run.output;
    EXPECT_TRUE(HasReport(run.output, "Permission denied", "ADCONVA")) << run.output;
    EXPECT_EQ(ReadBytes(dir / "SONG.AMD"), moduleBytes) << output;
    EXPECT_EQ(ReadBytes(dir / "T.TAB"), kTable) << output;
    EXPECT_EQ(ListDirectory(dir.path()), before) << output;
  }
}

TEST(Conversion, ADeviceIsWrittenInPlace) {
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  WriteBytes(dir / "T.TAB", kTable);
  const RunResult run = RunProgram(AdconvaPath(), {dir / "SONG.AMD", "/dev/null", dir / "T.TAB"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  struct stat status {};
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));  // still the device, not a file renamed over it

  // One an ordinary user may write but not read: opened for writing alone.
  const std::optional<unsigned> user = testing_support::UnprivilegedUser();
  if (!user) return;
  const std::string sink = dir / "SINK";
  ASSERT_EQ(mknod(sink.c_str(), S_IFCHR | 0222, makedev(1, 3)), 0);
  ASSERT_EQ(chmod(sink.c_str(), 0222), 0);
  RunOptions options;
  options.asUser = user;
  const RunResult writeOnly =
      RunProgram(AdconvaPath(), {dir / "SONG.AMD", sink, dir / "T.TAB"}, options);
  EXPECT_EQ(writeOnly.exitStatus, 0) << writeOnly.output;
  ASSERT_EQ(stat(sink.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST(Conversion, AClosedStandardOutputChangesNothing) {
  TempDir dir;
  WriteBytes(dir / "SONG.HSC", SmallHsc());
  WriteBytes(dir / "T.TAB", kTable);
  for (const bool brokenPipe : {false, true}) {
    RunOptions options;
    options.closeStandardOutput = !brokenPipe;
    options.closedPipeAsOutput = brokenPipe;
    const std::string output = brokenPipe ? "PIPE.PRQ" : "CLOSED.PRQ";
    const RunResult run =
        RunProgram(AdconvhPath(), {dir / "SONG.HSC", dir / output, dir / "T.TAB"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(ReadBytes(dir / output) == ExpectedSmallHscPrq()) << output;
  }
}

// A failed run: its message and exit status, and the directory exactly as it was.
struct FailureCase {
  std::string label;
  std::vector<std::string> arguments;  // relative to the scratch directory
  int status;
  std::string message;
};

void ExpectFailureLeavesDiskAsItWas(const Program& program, const FailureCase& c) {
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  WriteBytes(dir / "SONG.HSC", SmallHsc());
  WriteBytes(dir / "GOOD.TAB", kTable);
  WriteBytes(dir / "BAD.TAB", "300, 300\r\n");  // entries every song here needs
  WriteBytes(dir / "EMPTY.TAB", "");
  WriteBytes(dir / "BLANKS.TAB", "5\r\n   ");
  WriteBytes(dir / "BIG.TAB", "1, 40000\r\n");
  WriteBytes(dir / "MARK.TAB", "2.5%\r\n");
  WriteBytes(dir / "EARLIER.PRQ", kEarlierPrq);
  std::filesystem::create_directory(dir / "SUB");
  std::filesystem::create_symlink("NOWHERE.AMD", dir / "GONE.AMD");
  const std::vector<std::string> before = ListDirectory(dir.path());

  RunOptions options;
  options.workingDirectory = dir.path();
  const RunResult run = RunProgram(program.path, c.arguments, options);
  EXPECT_EQ(run.exitStatus, c.status) << c.label << '\n' << run.output;
  EXPECT_TRUE(HasReport(run.output, c.message, program.name)) << c.label << '\n' << run.output;
  EXPECT_EQ(run.errorOutput, "") << c.label;
  EXPECT_EQ(ListDirectory(dir.path()), before) << c.label;
  EXPECT_EQ(ReadBytes(dir / "EARLIER.PRQ"), kEarlierPrq) << c.label;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "GONE.AMD")) << c.label;
  EXPECT_EQ(ListDirectory(dir / "SUB"), std::vector<std::string>{}) << c.label;
}

TEST(Failures, EachGivesItsMessageAndStatusAndLosesNothing) {
  const std::string longName(4096, 'N');
  const FailureCase amdCases[] = {
      {"no table name", {"SONG.AMD", "EARLIER.PRQ"}, 52, "Bad file name or number"},
      {"missing module", {"NONE.AMD", "EARLIER.PRQ", "GOOD.TAB"}, 53, "File not found"},
      {"missing table", {"SONG.AMD", "EARLIER.PRQ", "NONE.TAB"}, 53, "File not found"},
      {"table in missing directory", {"SONG.AMD", "EARLIER.PRQ", "NO/T.TAB"}, 76, "Path not found"},
      {"table is a directory", {"SONG.AMD", "EARLIER.PRQ", "SUB"}, 75, "Path/File access error"},
      {"empty table", {"SONG.AMD", "EARLIER.PRQ", "EMPTY.TAB"}, 62, "Input past end of file"},
      {"blanks after the last line",
       {"SONG.AMD", "EARLIER.PRQ", "BLANKS.TAB"},
       62,
       "Input past end of file"},
      {"number too big", {"SONG.AMD", "EARLIER.PRQ", "BIG.TAB"}, 6, "Overflow"},
      {"type mark", {"SONG.AMD", "EARLIER.PRQ", "MARK.TAB"}, 13, "Type mismatch"},
      {"patch outside a byte", {"SONG.AMD", "EARLIER.PRQ", "BAD.TAB"}, 5, "Illegal function call"},
      {"HSC module given to adconva", {"SONG.HSC", "EARLIER.PRQ", "GOOD.TAB"}, 13, "Type mismatch"},
      {"table given as the module", {"GOOD.TAB", "EARLIER.PRQ", "GOOD.TAB"}, 13, "Type mismatch"},
      // The table is read before the module is looked at.
      {"not a module, table overflows", {"SONG.HSC", "EARLIER.PRQ", "BIG.TAB"}, 6, "Overflow"},
      {"module is a directory", {"SUB", "EARLIER.PRQ", "GOOD.TAB"}, 75, "Path/File access error"},
      {"output is a directory", {"SONG.AMD", "SUB", "GOOD.TAB"}, 75, "Path/File access error"},
      {"output ends in a separator",
       {"SONG.AMD", "SUB/", "GOOD.TAB"},
       75,
       "Path/File access error"},
      {"output in a missing directory", {"SONG.AMD", "NO/X.PRQ", "GOOD.TAB"}, 76, "Path not found"},
      {"output under a file", {"SONG.AMD", "GOOD.TAB/X.PRQ", "GOOD.TAB"}, 76, "Path not found"},
      {"drive letter", {"SONG.AMD", "C:X.PRQ", "GOOD.TAB"}, 68, "Device unavailable"},
      {"device word", {"SONG.AMD", "lpt1:", "GOOD.TAB"}, 68, "Device unavailable"},
      {"device word with a name", {"SONG.AMD", "CONS:X", "GOOD.TAB"}, 68, "Device unavailable"},
      {"colon in the wrong place", {"SONG.AMD", "AB:C.PRQ", "GOOD.TAB"}, 64, "Bad file name"},
      {"colon first", {"SONG.AMD", ":X.PRQ", "GOOD.TAB"}, 64, "Bad file name"},
      {"second colon after a drive", {"SONG.AMD", "A:B:C", "GOOD.TAB"}, 64, "Bad file name"},
      {"wildcard after a drive", {"SONG.AMD", "A:B*C", "GOOD.TAB"}, 64, "Bad file name"},
      {"device word PIPE", {"SONG.AMD", "PIPE:", "GOOD.TAB"}, 68, "Device unavailable"},
      {"byte 0x1F", {"SONG.AMD", "OUT\x1F.PRQ", "GOOD.TAB"}, 64, "Bad file name"},
      {"comma", {"SONG.AMD", "OUT,X.PRQ", "GOOD.TAB"}, 64, "Bad file name"},
      {"module name then a separator",
       {"SONG.AMD/", "EARLIER.PRQ", "GOOD.TAB"},
       76,
       "Path not found"},
      {"output name then a separator",
       {"SONG.AMD", "EARLIER.PRQ/", "GOOD.TAB"},
       76,
       "Path not found"},
      {"output name then a backslash",
       {"SONG.AMD", "EARLIER.PRQ\\", "GOOD.TAB"},
       76,
       "Path not found"},
      {"table name then a separator",
       {"SONG.AMD", "EARLIER.PRQ", "GOOD.TAB/"},
       76,
       "Path not found"},
      {"missing module, table overflows", {"NONE.AMD", "EARLIER.PRQ", "BIG.TAB"}, 6, "Overflow"},
      {"dangling link as the module",
       {"GONE.AMD", "EARLIER.PRQ", "GOOD.TAB"},
       53,
       "File not found"},
      {"name of 4096 bytes", {"SONG.AMD", longName, "GOOD.TAB"}, 64, "Bad file name"},
      {"name of 5000 bytes", {"SONG.AMD", std::string(5000, 'N'), "GOOD.TAB"}, 64, "Bad file name"},
      {"component of 300 bytes",
       {"SONG.AMD", std::string(300, 'N'), "GOOD.TAB"},
       64,
       "Bad file name"},
      {"always-full device", {"SONG.AMD", "/dev/full", "GOOD.TAB"}, 61, "Disk full"},
      {"control character", {"SONG.AMD\x01", "EARLIER.PRQ", "GOOD.TAB"}, 64, "Bad file name"},
  };
  for (const FailureCase& c : amdCases) ExpectFailureLeavesDiskAsItWas(BothPrograms()[0], c);
  for (const char forbidden : std::string_view("*?\"+;<=>[]|\t")) {
    const std::string name = std::string("OUT") + forbidden + "X.PRQ";
    ExpectFailureLeavesDiskAsItWas(BothPrograms()[1],
                                   {name, {"SONG.HSC", name, "GOOD.TAB"}, 64, "Bad file name"});
  }
  ExpectFailureLeavesDiskAsItWas(
      BothPrograms()[1],
      {"missing module", {"NONE.HSC", "EARLIER.PRQ", "GOOD.TAB"}, 53, "File not found"});
  ExpectFailureLeavesDiskAsItWas(
      BothPrograms()[1],
      {"patch outside a byte", {"SONG.HSC", "EARLIER.PRQ", "BAD.TAB"}, 5, "Illegal function call"});
}

TEST(Failures, AFileSizeLimitIsADiskFull) {
  TempDir dir;
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  WriteBytes(dir / "T.TAB", kTable);
  RunOptions options;
  options.workingDirectory = dir.path();
  options.fileSizeLimit = 4096;
  const RunResult run = RunProgram(AdconvaPath(), {"SONG.AMD", "OUT.PRQ", "T.TAB"}, options);
  EXPECT_EQ(run.exitStatus, 61);
  EXPECT_TRUE(HasReport(run.output, "Disk full", "ADCONVA")) << run.output;
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"SONG.AMD", "T.TAB"}));
}

TEST(Names, HighBytesAndLongNamesAreUsedAsTheyAre) {
  TempDir dir;
  WriteBytes(dir / "song.amd", SmallAmd());
  WriteBytes(dir / "t.tab", kTable);
  const std::string high = "\xe9t\xe9.prq";
  const std::string longName = std::string(200, 'l') + ".several.dots.prq";
  for (const std::string& output : {high, longName, std::string(".hidden")}) {
    RunOptions options;
    options.workingDirectory = dir.path();
    EXPECT_EQ(RunProgram(AdconvaPath(), {"song.amd", output, "t.tab"}, options).exitStatus, 0);
    std::string upper = output;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    EXPECT_EQ(ReadBytes(dir / upper).size(), 61785u) << upper;
  }
  // Backslashes separate directories, and each component is found whatever its case.
  std::filesystem::create_directories(dir / "Music/Songs");
  WriteBytes(dir / "Music/Songs/Tune.amd", SmallAmd());
  const RunResult run = RunProgram(
      AdconvaPath(), {dir / "music\\SONGS\\tune.AMD", dir / "MUSIC\\out.prq", dir / "T.TAB"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(Exists(dir / "Music/OUT.PRQ"));
}

TEST(Names, TheFirstMatchInByteOrderWinsUnlessOneIsExact) {
  TempDir dir;
  // Six letter-case forms: the directory's own order is not byte order.
  for (const auto& [name, entry] :
       {std::pair{"t.tab", "10"}, std::pair{"t.Tab", "20"}, std::pair{"T.tab", "77"},
        std::pair{"t.TAB", "30"}, std::pair{"T.tAb", "40"}, std::pair{"t.taB", "50"}}) {
    WriteBytes(dir / name, std::string(entry) + "\r\n");
  }
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  RunOptions options;
  options.workingDirectory = dir.path();
  // Channel 1 of the first row is an empty cell, so its patch is entry 0 of the table used.
  constexpr std::size_t kPatchOfChannel1 = 265 + 4 + 3 * 1 + 2;
  // "t.TAb" is no file as typed: the upper-cased name is looked up.
  ASSERT_EQ(RunProgram(AdconvaPath(), {"song.amd", "a.prq", "t.TAb"}, options).exitStatus, 0);
  EXPECT_EQ(ReadBytes(dir / "A.PRQ")[kPatchOfChannel1], 40);  // "T.tAb" sorts first
  WriteBytes(dir / "T.TAB", "55\r\n");
  ASSERT_EQ(RunProgram(AdconvaPath(), {"song.amd", "a.prq", "t.TAb"}, options).exitStatus, 0);
  EXPECT_EQ(ReadBytes(dir / "A.PRQ")[kPatchOfChannel1], 55);  // an exact match comes first
  // A file named exactly as typed comes before both.
  ASSERT_EQ(RunProgram(AdconvaPath(), {"song.amd", "a.prq", "t.tab"}, options).exitStatus, 0);
  EXPECT_EQ(ReadBytes(dir / "A.PRQ")[kPatchOfChannel1], 10);
}

TEST(Names, TheNameAsTypedFirst) {
  // tune.amd and TUNE.AMD side by side: "tune.amd" converts tune.amd, "TUNE.AMD" TUNE.AMD; an
  // output named as typed is replaced where it stands, a new one is upper-cased.
  TempDir dir;
  modules::AmdModuleBuilder other(1);
  other.SetCell(0, 0, 0, {1, 4, 1, 0, 0});
  WriteBytes(dir / "tune.amd", SmallAmd());
  WriteBytes(dir / "TUNE.AMD", other.bytes());
  WriteBytes(dir / "t.tab", kTable);
  WriteBytes(dir / "out.prq", kEarlierPrq);
  WriteBytes(dir / "OUT.PRQ", kEarlierPrq);
  RunOptions options;
  options.workingDirectory = dir.path();
  ASSERT_EQ(RunProgram(AdconvaPath(), {"tune.amd", "out.prq", "t.tab"}, options).exitStatus, 0);
  EXPECT_TRUE(ReadBytes(dir / "out.prq") == ExpectedSmallAmdPrq());
  EXPECT_EQ(ReadBytes(dir / "OUT.PRQ"), kEarlierPrq);
  ASSERT_EQ(RunProgram(AdconvaPath(), {"TUNE.AMD", "new.prq", "t.tab"}, options).exitStatus, 0);
  // The other song: all 128 orders of pattern 0 (its length is 0); C-4 (key 49) on instrument 1
  // (patch 20) in row 0 of channel 1, which keeps that patch after; entry 0 (10) elsewhere.
  const std::string otherPrq =
      PrqFile(std::string(128, '\0'), 1, [](int, int row, int channel) -> Cell {
        if (channel == 0) return row == 0 ? Cell{11, 49, 20} : Cell{0, 0, 20};
        return Cell{0, 0, 10};
      });
  EXPECT_TRUE(ReadBytes(dir / "NEW.PRQ") == otherPrq);
  EXPECT_FALSE(Exists(dir / "new.prq"));
}

// A copy of the program that an unprivileged user can surely reach, beside SONG.AMD and T.TAB;
// the copy's path.
std::string ProgramAndSongIn(const TempDir& dir) {
  const std::string program = dir / "adconva";
  std::filesystem::copy_file(AdconvaPath(), program);
  chmod(program.c_str(), 0755);
  WriteBytes(dir / "SONG.AMD", SmallAmd());
  WriteBytes(dir / "T.TAB", kTable);
  return program;
}

// A name typed in small letters is first looked for as typed: where a folder on its way may
// not be searched, that look fails, and the report names the step of the file it was for.
TEST(Access, AnInputInAFolderNoneMaySearchFailsInItsOwnStep) {
  TempDir dir;
  const std::string program = ProgramAndSongIn(dir);
  std::filesystem::create_directory(dir / "locked");
  chmod((dir / "locked").c_str(), 0);
  RunOptions options;
  options.workingDirectory = dir.path();
  options.asUser = testing_support::UnprivilegedUser();
  const struct {
    std::vector<std::string> arguments;
    const char* step;
  } cases[] = {
      {{"SONG.AMD", "OUT.PRQ", "locked/t.tab"}, "3B82"},
      {{"locked/song.amd", "OUT.PRQ", "T.TAB"}, "3B83"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunProgram(program, c.arguments, options);
    EXPECT_EQ(run.exitStatus, 75) << run.output;
    EXPECT_NE(run.output.find(std::string(" at address ") + c.step + ":"), std::string::npos)
        << c.step << run.output;
  }
  chmod((dir / "locked").c_str(), 0755);
}

// Access checks mean nothing to root, so these runs drop to an unprivileged user.
TEST(Access, ReadOnlyInputsLoadAndAReadOnlyOutputIsRefused) {
  TempDir dir;
  const std::string program = ProgramAndSongIn(dir);
  WriteBytes(dir / "LOCKED.PRQ", "keep me");
  for (const char* name : {"SONG.AMD", "T.TAB", "LOCKED.PRQ"}) chmod((dir / name).c_str(), 0444);

  RunOptions options;
  options.workingDirectory = dir.path();
  options.asUser = testing_support::UnprivilegedUser();
  const RunResult converted = RunProgram(program, {"SONG.AMD", "FRESH.PRQ", "T.TAB"}, options);
  EXPECT_EQ(converted.exitStatus, 0) << converted.output;
  EXPECT_TRUE(ReadBytes(dir / "FRESH.PRQ") == ExpectedSmallAmdPrq());

  const std::vector<std::string> before = ListDirectory(dir.path());
  const RunResult refused = RunProgram(program, {"SONG.AMD", "LOCKED.PRQ", "T.TAB"}, options);
  EXPECT_EQ(refused.exitStatus, 75);
  EXPECT_TRUE(HasReport(refused.output, "Path/File access error", "ADCONVA")) << refused.output;
  EXPECT_EQ(ReadBytes(dir / "LOCKED.PRQ"), "keep me");
  EXPECT_EQ(ListDirectory(dir.path()), before);

  // Directories that may be searched but not listed: the output's (written in, 0333) and an
  // input's (0111), where only exact names are found.
  std::filesystem::create_directory(dir / "DROP");
  chmod((dir / "DROP").c_str(), 0333);
  std::filesystem::create_directory(dir / "HIDDEN");
  WriteBytes(dir / "HIDDEN/SONG.AMD", SmallAmd());
  chmod((dir / "HIDDEN").c_str(), 0111);
  const RunResult hidden =
      RunProgram(program, {"HIDDEN/SONG.AMD", "DROP/NEW.PRQ", "T.TAB"}, options);
  EXPECT_EQ(hidden.exitStatus, 0) << hidden.output;
  // And the output named without a directory, the working directory being the one not listed.
  RunOptions inDrop = options;
  inDrop.workingDirectory = dir / "DROP";
  const RunResult here = RunProgram(program, {"../SONG.AMD", "HERE.PRQ", "../T.TAB"}, inDrop);
  EXPECT_EQ(here.exitStatus, 0) << here.output;
  chmod((dir / "DROP").c_str(), 0755);
  EXPECT_TRUE(ReadBytes(dir / "DROP/NEW.PRQ") == ExpectedSmallAmdPrq());
  EXPECT_TRUE(ReadBytes(dir / "DROP/HERE.PRQ") == ExpectedSmallAmdPrq());

  // A directory the user may not write in: the new file cannot be made.
  std::filesystem::create_directory(dir / "SHUT");
  chmod((dir / "SHUT").c_str(), 0555);
  const RunResult shut = RunProgram(program, {"SONG.AMD", "SHUT/NEW.PRQ", "T.TAB"}, options);
  EXPECT_EQ(shut.exitStatus, 75);
  EXPECT_EQ(ListDirectory(dir / "SHUT"), std::vector<std::string>{});
}

}  // namespace
