/*
 * Checks whole runs of the converter from the command tail to the exit status, with a stub in
 * place of a real format reader. Each test hands a tail to Invoke, which calls RunInvocation with
 * a recording console and returns the status, the screen text and the number of key waits. The
 * stub leaves what it read in static fields, and its failWith field, also static, makes it raise a
 * chosen error. That state outlives a test, so a test that needs a given outcome from the stub
 * sets failWith first. Texts are compared byte for byte, line ends included.
 */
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
  // Static because the run makes its own importer through the profile's factory, so a test has no
  // object to ask. The values stay from one run to the next until another run overwrites them.
  static inline std::string seenModule;
  static inline std::int16_t seenEntryZero = 0;
  // Zero means success; otherwise the error number to raise. It is narrowed to eight bits when
  // raised, so it must lie within 1 to 255.
  static inline int failWith = 0;
  static std::string ReadAll(ByteSource& module) {
    std::string bytes;
    std::uint8_t buffer[256];
    // A read may give fewer bytes than the buffer holds, so only the `got` bytes are appended; a
    // read of 0 ends the loop. A module longer than 256 bytes simply takes more turns.
    for (std::size_t got; (got = module.ReadSome(buffer)) != 0;) bytes.append(buffer, buffer + got);
    return bytes;
  }
  void ReadSong(ByteSource& module, Workspace& workspace) override {
    seenModule = ReadAll(module);
    // Copied before the possible failure. It shows that the instrument table was already in the
    // workspace when the song was read, since the stub itself never writes there.
    seenEntryZero = workspace.instruments.entries[0];
    if (failWith != 0) RaiseFatalError(static_cast<std::uint8_t>(failWith));
  }
  // Two instruments: entry 1 with 12 notes and a name, entry 3 with 4 notes and none.
  InstrumentSurvey Survey(ByteSource& module) override {
    seenModule = ReadAll(module);
    if (failWith != 0) RaiseFatalError(static_cast<std::uint8_t>(failWith));
    return CannedSurvey();
  }
  // Goes through ReadSong, so a conversion records the module and entry 0 and honours failWith
  // just as a plain read does. The survey is built only if no error was raised.
  InstrumentSurvey ReadSongAndSurvey(ByteSource& module, Workspace& workspace) override {
    ReadSong(module, workspace);
    return CannedSurvey();
  }
  static InstrumentSurvey CannedSurvey() {
    // Entries not set here keep the survey's defaults, and the expected listings show no line for
    // them: only entries 1 and 3 have notes.
    InstrumentSurvey survey;
    survey.module = {"AMD", "packed", 2, false, 2, 3, 0};
    survey.notes[1] = 12;
    // Bit n stands for channel n + 1, so bits 0 and 2 give the "1,3" of the listing.
    survey.channels[1] = 0b101;  // channels 1 and 3
    survey.lowestKey[1] = 24;
    survey.highestKey[1] = 61;
    survey.notes[3] = 4;
    survey.channels[3] = 1 << 8;  // channel 9
    // With one key as both lowest and highest, the range still prints in full, as "40-40".
    survey.lowestKey[3] = survey.highestKey[3] = 40;
    // Both entries hold the same registers, which is what makes the listing say "same as 1" for
    // entry 3.
    survey.records[1] = survey.records[3] = {1, 2, 3};  // registers all but zero: silent
    survey.hasNames = true;
    survey.names[1] = "Flute";
    return survey;
  }
};

std::unique_ptr<FormatImporter> MakeStub() { return std::make_unique<StubImporter>(); }
constexpr ProgramProfile kStubProfile{"ADCONVA", "AMD", MakeStub};

// Starts with a line break and ends with an empty line. A failure report brings a line break of
// its own, so a run that fails before printing anything else reads as this heading plus "\r\n".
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
  // The current directory belongs to the whole process, so it is saved here and put back after the
  // run. Changing it lets the tails use bare names such as song.amd.
  const std::filesystem::path home = std::filesystem::current_path();
  if (!directory.empty()) std::filesystem::current_path(directory);
  RecordingConsole console(interactive);
  const int status = RunInvocation(kStubProfile, tail, console);
  std::filesystem::current_path(home);
  return RunOutcome{status, console.text(), console.keyWaits()};
}

// Shared by the two help screens: "/?" shows this part alone, --help shows it between the usage
// and the options.
constexpr std::string_view kTableHelp =
    "Instrument Conversion Tables:\r\n"
    "    A plain text file with a list of numbers, the numbers\r\n"
    "being General MIDI Instrument Patches.\r\n"
    "\r\n";

// Shown alone for an empty tail and as the first part of --help.
constexpr std::string_view kUsage =
    "Format:\r\n"
    "       ADCONVA [AMD] [PRQ] [TAB]\r\n"
    "\r\n"
    "Key:\r\n"
    "       [AMD] - The AMD File to Convert\r\n"
    "       [PRQ] - The PRQ File to Save\r\n"
    "       [TAB] - The Instrument Conversion Tables\r\n"
    "\r\n";

// The mark counts anywhere in the tail, even inside a word as in "B/?X", and before any option is
// looked at: "--help /?" gives the short screen, not the long one. No file of these names is
// needed.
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
                           "use: their\r\n"
                           "                                 channels, keys and sound, and the "
                           "patches\r\n"
                           "                                 the table gives them; writes "
                           "nothing\r\n"
                           "       --make-table SONG [TAB]   A starting table for the song, at TAB "
                           "or\r\n"
                           "                                 beside it; never over an existing "
                           "file\r\n"
                           "       --patches [WORD]          The General MIDI programs, numbered "
                           "as the\r\n"
                           "                                 table counts; with WORD, those it "
                           "names\r\n"
                           "       --midi SONG MIDFILE [TAB] A General MIDI preview of the "
                           "conversion, to\r\n"
                           "                                 hear the table's patches; without "
                           "TAB, the\r\n"
                           "                                 TAB file beside the song\r\n"
                           "       --batch [--table TAB] [--midi] [--force] SONG...\r\n"
                           "                                 Each song to the PRQ file beside it "
                           "(and\r\n"
                           "                                 with --midi its preview, the .mid "
                           "file),\r\n"
                           "                                 with TAB or the TAB file beside "
                           "it; one\r\n"
                           "                                 that holds what the song makes is "
                           "up to\r\n"
                           "                                 date, one newer than its song and "
                           "table\r\n"
                           "                                 kept; --force replaces it all the "
                           "same\r\n"
                           "       Names of --instruments, --make-table, --midi and --batch are "
                           "taken\r\n"
                           "       as the shell gives them.\r\n"
                           "\r\n"
                           "More in the manual page: " +
                           std::string(testing_support::kManualReference) +
                           "\r\n"
                           "\r\n";
  // The option is known in either letter case and with blanks before or after it.
  for (const char* tail : {"--help", "-h", "-?", "--HELP  ", "  -H"}) {
    const RunOutcome run = Invoke(tail);
    EXPECT_EQ(run.status, 0) << tail;
    EXPECT_EQ(run.text, help) << tail;
  }
}

// The table is counted from 0, so "0, 73, 5, 300" gives entry 1 the patch 73 and entry 3 the value
// 300. Entry 2's 5 appears nowhere, as no note uses that entry. The 300 is listed first and fails
// the run afterwards, so the user sees which entry is at fault.
TEST(Screens, TheInstrumentListingNamesTheModuleThenEachInstrument) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "T.TAB", "0, 73, 5, 300\r\n");
  testing_support::WriteBytes(dir / "SONG.AMD", "the module's bytes");
  // Both instruments' registers make no sound: the module's line says so.
  const std::string module =
      "SONG.AMD: AMD module, packed, 2 patterns converted, 3 orders in the song; entry 1 is "
      "silent on the chip, 12 notes; entry 3 is silent on the chip, 4 notes\r\n";
  // The columns: entry, notes, channels, keys, sound, same as, name, (patch), suggestion.
  const struct {
    std::string tail;
    std::string listing;
    int status;  // after the whole listing, as the conversion would end
  } cases[] = {
      {"--instruments song.amd",
       module + "  # notes channels  keys    sound             same as    name\r\n"
                "  1    12 1,3       24-61   silent FM                    Flute                    "
                "suggested 73 Flute\r\n"
                "  3     4 9         40-40   silent FM         same as 1\r\n",
       0},
      // With a table: entry 3 holds no patch byte, which the conversion would refuse.
      {"--INSTRUMENTS  song.amd  t.tab",
       module +
           "  # notes channels  keys    sound             same as    name                     "
           "patch\r\n"
           "  1    12 1,3       24-61   silent FM                    Flute                     "
           "73 Flute  suggested 73 Flute\r\n"
           "  3     4 9         40-40   silent FM         same as 1                           "
           "300 not a patch byte: the conversion fails\r\n",
       kIllegalFunctionCall},
  };
  StubImporter::failWith = 0;
  for (const auto& c : cases) {
    const RunOutcome run = Invoke(c.tail, false, dir.path());
    EXPECT_EQ(run.status, c.status) << c.tail << run.text;
    // Only the start is compared here, because a failing case goes on with its error report; the
    // successful case is compared whole below, with its closing empty line.
    EXPECT_TRUE(run.text.starts_with(std::string(kHeading) + c.listing)) << c.tail;
    if (c.status == 0) {
      EXPECT_EQ(run.text, std::string(kHeading) + c.listing + "\r\n") << c.tail;
    }
    // The module's step, as the conversion's failure would be.
    if (c.status != 0) {
      EXPECT_TRUE(testing_support::HasReport(run.text, "Illegal function call", "ADCONVA"));
    }
    if (c.status != 0) {
      // Only the part of the address before the colon is pinned; what follows it may change
      // without failing the test.
      EXPECT_NE(run.text.find("at address 3B83:"), std::string::npos);
    }
    EXPECT_EQ(StubImporter::seenModule, "the module's bytes");
  }
}

TEST(Screens, TheListingEndsAsTheConversionWouldForEachPatch) {
  // Entry 3's patch decides: 255 and 0 are patch bytes, 256 and -1 are not.
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "SONG.AMD", "the module's bytes");
  const struct {
    const char* patch;
    int status;
  } cases[] = {{"255", 0}, {"0", 0}, {"256", kIllegalFunctionCall}, {"-1", kIllegalFunctionCall}};
  StubImporter::failWith = 0;
  for (const auto& c : cases) {
    // Written anew for each case. The value under test is the fourth number, index 3, and so the
    // patch of entry 3, which has notes; the other used entry keeps the valid patch 73.
    testing_support::WriteBytes(dir / "T.TAB", std::string("0, 73, 0, ") + c.patch + "\r\n");
    const RunOutcome run = Invoke("--instruments song.amd t.tab", false, dir.path());
    EXPECT_EQ(run.status, c.status) << c.patch << run.text;
  }
}

// 40000 is beyond 32767, the most a signed 16-bit entry holds, so the table fails with an overflow
// while it is read. That differs from 300 in the listing test, which fits an entry and is refused
// only as a patch.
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
    // Set for every case, so the zeros also clear what an earlier case left. Only the last case
    // fails inside the stub; the others must fail by their names or table.
    StubImporter::failWith = c.failWith;
    const RunOutcome run = Invoke(c.tail, false, dir.path());
    EXPECT_EQ(run.status, c.status) << c.tail << run.text;
    // The report's line break straight after the heading shows that no part of the listing was
    // printed before the failure.
    EXPECT_TRUE(run.text.starts_with(std::string(kHeading) + "\r\n")) << run.text;
  }
  // The last case leaves an error number behind, which would make later runs of the stub fail.
  StubImporter::failWith = 0;
}

constexpr char kPercussion[] = "Percussion, as entries 128 + key (the preview's drum channel)\r\n";

// A word matches anywhere in a name, whatever its case, so "bass" also finds Contrabass and
// Bassoon. Families without a match are left out, heading included. Drums are numbered 128 plus
// their key: key 35, Acoustic Bass Drum, is 163.
TEST(Screens, ThePatchesAreListedUnderTheirFamilies) {
  const RunOutcome bass = Invoke("--patches bass");
  EXPECT_EQ(bass.status, 0);
  EXPECT_EQ(bass.text, std::string(kHeading) +
                           "Bass\r\n"
                           "32  Acoustic Bass\r\n"
                           "33  Electric Bass (finger)\r\n"
                           "34  Electric Bass (pick)\r\n"
                           "35  Fretless Bass\r\n"
                           "36  Slap Bass 1\r\n"
                           "37  Slap Bass 2\r\n"
                           "38  Synth Bass 1\r\n"
                           "39  Synth Bass 2\r\n"
                           "\r\n"
                           "Strings\r\n"
                           "43  Contrabass\r\n"
                           "\r\n"
                           "Reed\r\n"
                           "70  Bassoon\r\n"
                           "\r\n"
                           "Synth Lead\r\n"
                           "87  Lead 8 (bass + lead)\r\n"
                           "\r\n"
                           "Percussion, as entries 128 + key (the preview's drum channel)\r\n"
                           "163 Acoustic Bass Drum\r\n"
                           "164 Bass Drum 1\r\n"
                           "\r\n");
  // No drum matches here, so the percussion heading is missing too.
  EXPECT_EQ(Invoke("--PATCHES Gunshot").text,
            std::string(kHeading) + "Sound Effects\r\n127 Gunshot\r\n\r\n");
  // The word comes back in capitals.
  EXPECT_EQ(Invoke("--patches kazoo").text,
            std::string(kHeading) + "No General MIDI program's name holds KAZOO\r\n\r\n");
  // A word's control bytes are never echoed to the terminal.
  EXPECT_EQ(Invoke("--patches \x1B[2J").text,
            std::string(kHeading) + "No General MIDI program's name holds .[2J\r\n\r\n");
  // Families, plurals and singulars, numbers and the drums.
  const struct {
    // A number up to 127 is tried both as a program and as a drum key: 73 finds Flute and, as 128
    // + 73 = 201, Short Guiro, while 100 is no drum's key. From 128 up it names a drum's entry, so
    // 166 is key 38, and 130 would be key 2, which has no drum. A word that names a family lists
    // all of it, so "string" brings Violin, but from Ensemble only the names that hold the word.
    const char* tail;
    // The part between the heading and the closing empty line; the loop adds both.
    std::string screen;
  } cases[] = {
      {"--patches percussive",
       "Organ\r\n17  Percussive Organ\r\n\r\nPercussive\r\n112 Tinkle Bell\r\n113 Agogo\r\n114 "
       "Steel Drums\r\n115 Woodblock\r\n"
       "116 Taiko Drum\r\n117 Melodic Tom\r\n118 Synth Drum\r\n119 Reverse Cymbal\r\n"},
      {"--patches string",
       "Strings\r\n40  Violin\r\n41  Viola\r\n42  Cello\r\n43  Contrabass\r\n"
       "44  Tremolo Strings\r\n45  Pizzicato Strings\r\n46  Orchestral Harp\r\n"
       "47  Timpani\r\n\r\nEnsemble\r\n48  String Ensemble 1\r\n49  String Ensemble 2\r\n"
       "50  Synth Strings 1\r\n51  Synth Strings 2\r\n"},
      {"--patches 73",
       "Pipe\r\n73  Flute\r\n\r\n"
       "Percussion, as entries 128 + key (the preview's drum channel)\r\n201 Short Guiro\r\n"},
      {"--patches 100", "Synth Effects\r\n100 FX 5 (brightness)\r\n"},
      // The drums by their words, as entries 128 + key; an entry's number names its drum.
      {"--patches snare",
       std::string(kPercussion) + "166 Acoustic Snare\r\n168 Electric Snare\r\n"},
      {"--patches hi-hat",
       std::string(kPercussion) + "170 Closed Hi-Hat\r\n172 Pedal Hi-Hat\r\n174 Open Hi-Hat\r\n"},
      {"--patches hat",
       std::string(kPercussion) + "170 Closed Hi-Hat\r\n172 Pedal Hi-Hat\r\n174 Open Hi-Hat\r\n"},
      {"--patches kick", std::string(kPercussion) + "164 Bass Drum 1\r\n"},
      {"--patches 166", std::string(kPercussion) + "166 Acoustic Snare\r\n"},
      {"--patches 130", "No General MIDI program or drum has the number 130\r\n"},
      {"--patches 300", "No patch has the number 300 (patches are 0-255)\r\n"},
      {"--patches 38",
       "Bass\r\n38  Synth Bass 1\r\n\r\n"
       "Percussion, as entries 128 + key (the preview's drum channel)\r\n166 Acoustic Snare\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Invoke(c.tail).text, std::string(kHeading) + c.screen + "\r\n") << c.tail;
  }
  // The plural finds the whole percussion list as well as Steel Drums. Its first and last entries
  // are checked, 163 for key 35 and 209 for key 81; Open Triangle does not hold the word, so it is
  // there through its family.
  const std::string drums = Invoke("--patches drums").text;
  EXPECT_NE(drums.find("114 Steel Drums\r\n"), std::string::npos) << drums;
  EXPECT_NE(drums.find("\r\nPercussion, as entries 128 + key (the preview's drum channel)\r\n"
                       "163 Acoustic Bass Drum\r\n164 Bass Drum 1\r\n"),
            std::string::npos)
      << drums;
  EXPECT_NE(drums.find("209 Open Triangle\r\n\r\n"), std::string::npos) << drums;
  // All of them: 128 programs under 16 families, each family's first a multiple of 8.
  const std::string all = Invoke("--patches").text;
  EXPECT_NE(all.find("Piano\r\n0   Acoustic Grand Piano\r\n"), std::string::npos);
  EXPECT_NE(all.find("\r\nChromatic Percussion\r\n8   Celesta\r\n"), std::string::npos);
  EXPECT_NE(all.find("\r\nSound Effects\r\n120 Guitar Fret Noise\r\n"), std::string::npos);
  std::size_t lines = 0;
  // Counts line ends, stepping over both characters of each pair so that none is counted twice.
  for (std::size_t at = 0; (at = all.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // The heading has three line ends, and 15 empty lines part the 16 families, which makes 163 in
  // all. The sum leaves no room for the drums, so a bare --patches lists programs only.
  EXPECT_EQ(lines, 3 + 128 + 16 + 15 + 1);  // heading, programs, families, blanks, last blank
}

TEST(Screens, EmptyOrBlankTailShowsUsage) {
  const std::string usage = std::string(kHeading) + std::string(kUsage);
  // A lone carriage return counts as an empty tail. A tab does not: it fails, as a later test
  // checks.
  for (const char* tail : {"", " ", "     ", "\r"}) {
    const RunOutcome run = Invoke(tail);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, usage) << '"' << tail << '"';
  }
}

TEST(Screens, VersionIsOneLine) {
  const RunOutcome run = Invoke("--version");
  EXPECT_EQ(run.status, 0);
  // The version comes without the heading, unlike the other screens. ADCONV_VERSION must be a
  // string literal, since it is joined to its neighbours at compile time.
  EXPECT_EQ(run.text, "ADCONVA version " ADCONV_VERSION "\r\n");
}

TEST(Conversion, WritesProgressAndHandsOnTheNames) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "SONG.AMD", "the module's bytes");
  testing_support::WriteBytes(dir / "MY TABLE", "42\r\n");  // the table's name may hold blanks
  StubImporter::failWith = 0;
  // The first two blanks part the names and the rest of the tail is the table's name, blanks
  // included. The names are given in small letters, yet the file saved is OUT.PRQ.
  const RunOutcome run = Invoke("song.amd out.prq my table", false, dir.path());
  // A table shorter than the entries in use does not fail the run: it has one number while the
  // notes reach entry 3, and the closing line only mentions it.
  EXPECT_EQ(run.status, 0);
  // After "Done!", what a batch line would tell of the song (the stub's two entries).
  EXPECT_EQ(run.text, std::string(kHeading) +
                          "Importing AMD...Done!\r\nSaving PRQ...Done!\r\n"
                          "(entry 1 is silent on the chip, 12 notes; entry 3 is silent on the "
                          "chip, 4 notes; the table has 1 number, the notes use entry 3)\r\n\r\n");
  EXPECT_EQ(StubImporter::seenModule, "the module's bytes");
  // The table's single number reached entry 0 before the module was read.
  EXPECT_EQ(StubImporter::seenEntryZero, 42);
  // The stub puts no song in the workspace, so this is the size of a PRQ file saved from an
  // otherwise untouched one.
  EXPECT_EQ(testing_support::ReadBytes(dir / "OUT.PRQ").size(), 61785u);
}

TEST(Conversion, AFailureLeavesTheProgressMessageAloneOnItsLine) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "A", "the module's bytes");
  testing_support::WriteBytes(dir / "C", "1\r\n");
  StubImporter::failWith = kInputPastEndOfFile;
  const RunOutcome run = Invoke("A B C", false, dir.path());
  // Cleared straight after the run, so the later tests start with a stub that succeeds.
  StubImporter::failWith = 0;
  EXPECT_EQ(run.status, kInputPastEndOfFile);
  EXPECT_TRUE(run.text.starts_with(
      std::string(kHeading) +
      "Importing AMD...\r\nInput past end of file in module ADCONVA  at address "))
      << run.text;
  // Invoke's console is not interactive by default, so even a failure ends without waiting for a
  // key.
  EXPECT_EQ(run.keyWaits, 0);
}

// Without a blank the tail cannot be split into names, and the run fails there: the error is an
// illegal function call, not a missing file, although no module named A was set up.
TEST(Conversion, ATailWithoutABlankFailsAfterTheHeading) {
  for (const char* tail : {"A", "\t"}) {
    const RunOutcome run = Invoke(tail);
    EXPECT_EQ(run.status, kIllegalFunctionCall);
    EXPECT_TRUE(run.text.starts_with(std::string(kHeading) + "\r\nIllegal function call in module"))
        << run.text;
  }
}

// Throws instead of returning, which stands for an importer whose memory cannot be had.
std::unique_ptr<FormatImporter> MakeNothing() { throw std::bad_alloc(); }
constexpr ProgramProfile kStarvedProfile{"ADCONVH", "HSC", MakeNothing};

// The report comes first in the text, with no heading before it, even for "/?" and an empty tail.
// So the importer must be made before the tail is acted on or anything is printed; making it later
// would change these screens.
TEST(Conversion, WorkingStorageThatCannotBeHadEndsTheRunBeforeAnyScreen) {
  for (const char* tail : {"/?", "", "A B C"}) {
    // Invoke is tied to the stub's profile, so the run is started directly here.
    RecordingConsole console;
    EXPECT_EQ(RunInvocation(kStarvedProfile, tail, console), kOutOfMemory);
    EXPECT_TRUE(console.text().starts_with("\r\nOut of memory in module ADCONVH  at address "))
        << console.text();
  }
}

TEST(Conversion, APersonAtTheConsoleIsAskedForAKey) {
  // A tail without a blank is the shortest way to a failure, as it needs no files. The same
  // failure on a console without a person ends after the report.
  const RunOutcome run = Invoke("A", /*interactive=*/true);
  EXPECT_EQ(run.keyWaits, 1);
  EXPECT_TRUE(run.text.ends_with("\r\n\r\nHit any key to return to system<key>\r\n")) << run.text;
}

}  // namespace
}  // namespace trackconv
