#include "trackconv/batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "adconva/amd_import.h"
#include "adconvh/hsc_import.h"
#include "tests/module_builder.h"
#include "tests/small_songs.h"
#include "tests/test_support.h"
#include "trackconv/driver.h"

namespace trackconv {
namespace {

using testing_support::ReadBytes;
using testing_support::RecordingConsole;
using testing_support::TempDir;
using testing_support::WriteBytes;
using namespace testing_support::small_songs;

struct BatchRun {
  int status;
  std::string text;
};

// Runs a batch from inside the directory, with the words as given.
BatchRun RunIn(const std::string& directory, const ProgramProfile& profile,
               std::vector<std::string> words, unsigned workers = 3) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  RecordingConsole console(/*interactive=*/true);  // a person there: still no key is awaited
  words.insert(words.begin(), "--batch");
  const int status = RunBatchInvocation(profile, words, console, workers);
  std::filesystem::current_path(home);
  return {status, console.text()};
}

constexpr char kTitle[] = "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n";

TEST(Batch, EachSongItsLineInOrderAndTheFirstFailuresNumber) {
  TempDir dir;
  WriteBytes(dir / "song one.amd", SmallAmd());
  WriteBytes(dir / "song one.tab", kTable);
  WriteBytes(dir / "TWO.AMD", SmallAmd());  // no table beside it
  WriteBytes(dir / "Three.Amd", SmallAmd());
  WriteBytes(dir / "THREE.tab", kTable);
  WriteBytes(dir / "four.amd", SmallAmd());
  WriteBytes(dir / "four.tab", kTable);
  WriteBytes(dir / "four.prq", "a file of another kind");
  // Older than its song: not kept as up to date, and refused as no PRQ file.
  std::filesystem::last_write_time(
      dir / "four.prq", std::filesystem::file_time_type::clock::now() - std::chrono::seconds(100));
  WriteBytes(dir / "five.amd", SmallHsc());  // not an AMD module
  WriteBytes(dir / "five.tab", kTable);
  for (const unsigned workers : {1u, 4u}) {
    for (const char* made : {"song one.prq", "Three.PRQ"}) std::filesystem::remove(dir / made);
    const BatchRun run =
        RunIn(dir.path(), adconva::kProfile,
              {"song one.amd", "TWO.AMD", "Three.Amd", "four.amd", "five.amd"}, workers);
    EXPECT_EQ(run.status, 53) << workers;
    EXPECT_EQ(run.text, std::string(kTitle) +
                            "song one.amd -> song one.prq: Done!\r\n"
                            "TWO.AMD: TWO.TAB: File not found (53)\r\n"
                            "Three.Amd -> Three.PRQ: Done!\r\n"
                            "four.amd: four.prq: File already exists (58)\r\n"
                            "five.amd: Type mismatch (13)\r\n"
                            "2 of 5 songs converted\r\n"
                            "\r\n")
        << workers;
    // Each PRQ file as a single run writes it.
    EXPECT_TRUE(ReadBytes(dir / "song one.prq") == ExpectedSmallAmdPrq());
    EXPECT_TRUE(ReadBytes(dir / "Three.PRQ") == ExpectedSmallAmdPrq());
    EXPECT_EQ(ReadBytes(dir / "four.prq"), "a file of another kind");
    EXPECT_FALSE(testing_support::Exists(dir / "TWO.prq"));
    EXPECT_FALSE(testing_support::Exists(dir / "five.prq"));
  }
}

TEST(Batch, TwoSongsNeverWriteOneFile) {
  // The output lookup ignores letter case: A.AMD and A.amd, x.amd and x.old, a song named
  // twice, and one file named by other paths would write one file; the later song fails,
  // naming the one that took it, whatever the workers' timing.
  TempDir dir;
  for (const char* song : {"A.AMD", "A.amd", "x.amd", "x.old", "y.amd"}) {
    WriteBytes(dir / song, SmallAmd());
  }
  std::filesystem::create_directory(dir / "sub");
  WriteBytes(dir / "gm.tab", kTable);
  const std::string absolute = dir / "x.old";
  const std::string absolutePrq = dir / "x.prq";
  for (const unsigned workers : {1u, 4u}) {
    const BatchRun run = RunIn(dir.path(), adconva::kProfile,
                               {"--force", "--table", "gm.tab", "A.AMD", "A.amd", "x.amd", "x.old",
                                "./x.old", "sub/../x.old", ".//x.old", absolute, "y.amd", "y.amd"},
                               workers);
    EXPECT_EQ(run.status, 58);
    EXPECT_EQ(run.text,
              std::string(kTitle) +
                  "A.AMD -> A.PRQ: Done!\r\n"
                  "A.amd: A.prq: File already exists (58), written for A.AMD\r\n"
                  "x.amd -> x.prq: Done!\r\n"
                  "x.old: x.prq: File already exists (58), written for x.amd\r\n"
                  "./x.old: ./x.prq: File already exists (58), written for x.amd\r\n"
                  "sub/../x.old: sub/../x.prq: File already exists (58), written for x.amd\r\n"
                  ".//x.old: .//x.prq: File already exists (58), written for x.amd\r\n" +
                  absolute + ": " + absolutePrq +
                  ": File already exists (58), written for x.amd\r\n"
                  "y.amd -> y.prq: Done!\r\n"
                  "y.amd: y.prq: File already exists (58), written for y.amd\r\n"
                  "3 of 10 songs converted\r\n\r\n")
        << workers;
  }
}

TEST(Batch, AnOutputIsUpToDateOnlyWhereItHoldsWhatTheSongMakes) {
  const auto prq = ExpectedSmallAmdPrq();
  const std::string expected(prq.begin(), prq.end());
  const std::string edited = testing_support::kEarlierPrq + " edited by hand";
  const std::string kept =
      "monty.amd: MONTY.PRQ: kept, newer than its song and table and not what they make "
      "(--force replaces it)\r\n0 of 1 song converted\r\n\r\n";
  const std::string refused =
      "monty.amd: MONTY.PRQ: File already exists (58)\r\n0 of 1 song converted\r\n\r\n";
  const std::string done = "monty.amd -> MONTY.PRQ: Done!\r\n1 of 1 song converted\r\n\r\n";
  const std::string upToDate =
      "monty.amd -> MONTY.PRQ: up to date\r\n1 of 1 song converted\r\n\r\n";
  const struct {
    const char* what;
    std::string earlier;  // MONTY.PRQ before the run
    int seconds;          // its time against the song's and the table's, 100 s ago
    bool force;
    int status;
    std::string lines;
    std::string after;  // MONTY.PRQ after the run
  } cases[] = {
      {"the song's own bytes, newer", expected, 100, false, 0, upToDate, expected},
      {"the song's own bytes, older", expected, -200, false, 0, upToDate, expected},
      {"another song, older", testing_support::kEarlierPrq, -200, false, 0, done, expected},
      {"another song, newer: edited", edited, 100, false, 58, kept, edited},
      {"another song, newer, --force", edited, 100, true, 0, done, expected},
      // Not newer on a file system that keeps coarse times: what the song makes replaces it.
      {"another song, written with the song and table", edited, 0, false, 0, done, expected},
      {"an empty file, newer", "", 100, false, 0, done, expected},
      {"a letter, newer", "my notes", 100, false, 58, refused, "my notes"},
      {"a letter, older", "my notes", -200, false, 58, refused, "my notes"},
      {"a letter, --force", "my notes", -200, true, 58, refused, "my notes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBytes(dir / "monty.amd", SmallAmd());
    WriteBytes(dir / "monty.tab", kTable);
    WriteBytes(dir / "MONTY.PRQ", c.earlier);
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(dir / "monty.amd", now - std::chrono::seconds(100));
    std::filesystem::last_write_time(dir / "monty.tab", now - std::chrono::seconds(100));
    std::filesystem::last_write_time(dir / "MONTY.PRQ",
                                     now - std::chrono::seconds(100 - c.seconds));
    std::vector<std::string> words{"monty.amd"};
    if (c.force) words.push_back("--force");
    const BatchRun run = RunIn(dir.path(), adconva::kProfile, words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.text, std::string(kTitle) + c.lines);
    EXPECT_TRUE(ReadBytes(dir / "MONTY.PRQ") == c.after);
  }
}

TEST(Batch, APreviewIsJudgedOnItsOwnAndASongIsReadFirst) {
  TempDir dir;
  WriteBytes(dir / "monty.amd", SmallAmd());
  WriteBytes(dir / "monty.tab", kTable);
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const char* input : {"monty.amd", "monty.tab"}) {
    std::filesystem::last_write_time(dir / input, now - std::chrono::seconds(100));
  }
  BatchRun run = RunIn(dir.path(), adconva::kProfile, {"--midi", "monty.amd"});
  EXPECT_EQ(run.text, std::string(kTitle) + "monty.amd -> monty.prq, monty.mid: Done!\r\n" +
                          "1 of 1 song converted\r\n\r\n");
  // Written again, nothing differs: both up to date; the preview gone: it alone is written.
  run = RunIn(dir.path(), adconva::kProfile, {"--midi", "monty.amd"});
  EXPECT_EQ(run.text, std::string(kTitle) + "monty.amd -> monty.prq, monty.mid: up to date\r\n" +
                          "1 of 1 song converted\r\n\r\n");
  std::filesystem::remove(dir / "monty.mid");
  run = RunIn(dir.path(), adconva::kProfile, {"--midi", "monty.amd"});
  EXPECT_EQ(run.text, std::string(kTitle) +
                          "monty.amd -> monty.prq (up to date), monty.mid: Done!\r\n" +
                          "1 of 1 song converted\r\n\r\n");
  EXPECT_EQ(ReadBytes(dir / "monty.mid").substr(0, 4), "MThd");
  // Another table: the files the first made are not what it makes. Newer than the table, they
  // are kept, and the line says so.
  WriteBytes(dir / "piano.tab", "5, 5, 5\r\n");
  std::filesystem::last_write_time(dir / "piano.tab", now - std::chrono::seconds(100));
  run = RunIn(dir.path(), adconva::kProfile, {"--midi", "--table", "piano.tab", "monty.amd"});
  EXPECT_EQ(run.status, 58);
  EXPECT_EQ(run.text, std::string(kTitle) +
                          "monty.amd: monty.prq: kept, newer than its song and table and not what "
                          "they make (--force replaces it)\r\n0 of 1 song converted\r\n\r\n");
  // A song that no longer converts, and a file that is no song at all (a table, a PRQ file),
  // fail as songs, whatever their outputs hold.
  WriteBytes(dir / "monty.amd", "no module");
  WriteBytes(dir / "War Rock.TAB", "0, 73\r\n");
  WriteBytes(dir / "war rock.PRQ", testing_support::kEarlierPrq);
  WriteBytes(dir / "old.PRQ", testing_support::kEarlierPrq);
  WriteBytes(dir / "old.TAB", kTable);
  run = RunIn(dir.path(), adconva::kProfile, {"monty.amd", "War Rock.TAB", "old.PRQ"});
  EXPECT_EQ(run.text, std::string(kTitle) + "monty.amd: Type mismatch (13)\r\n" +
                          "War Rock.TAB: Type mismatch (13)\r\n" +
                          "old.PRQ: Type mismatch (13)\r\n" + "0 of 3 songs converted\r\n\r\n");
}

TEST(Batch, NamesAUserMightGive) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteBytes(dir / "sub/s.amd", SmallAmd());
  WriteBytes(dir / ".AMD", SmallAmd());
  WriteBytes(dir / "X.AMD", SmallAmd());
  WriteBytes(dir / "X.PRQ", kTable);  // a table that has the song's PRQ name
  WriteBytes(dir / "gm.tab", kTable);
  const struct {
    std::vector<std::string> words;
    std::string lines;
  } cases[] = {
      // A backslash separates directories, as a slash does.
      {{"--table", "gm.tab", "sub\\s.amd"},
       "sub\\s.amd -> sub\\s.prq: Done!\r\n1 of 1 song converted\r\n"},
      {{"--table", "gm.tab", ".AMD"}, ".AMD -> .PRQ: Done!\r\n1 of 1 song converted\r\n"},
      // Control bytes of a name never reach the terminal (and name no DOS file).
      {{"--table", "gm.tab", "a\x1B[2J.amd"},
       "a.[2J.amd: Bad file name (64)\r\n0 of 1 song converted\r\n"},
      // The table is one of the run's files: never replaced by the song's PRQ file.
      {{"--table", "X.PRQ", "X.AMD"},
       "X.AMD: X.PRQ: Permission denied (70)\r\n0 of 1 song converted\r\n"},
  };
  for (const auto& c : cases) {
    const BatchRun run = RunIn(dir.path(), adconva::kProfile, c.words);
    EXPECT_EQ(run.text, std::string(kTitle) + c.lines + "\r\n") << c.lines;
  }
  EXPECT_EQ(ReadBytes(dir / "X.PRQ"), kTable);
  // --BATCH in capitals is a batch too.
  EXPECT_TRUE(AsksForBatch({"--BATCH", "a.amd"}));
  EXPECT_TRUE(AsksForBatch({"--Batch"}));
  EXPECT_FALSE(AsksForBatch({"a.amd", "--batch"}));
}

TEST(Batch, ADoneLineSaysWhatTheUserNeedsToKnow) {
  // 25 patterns (two orders name patterns past the 20th), notes on instrument 3, whose record
  // holds its level, and instrument 2 named with no record of sound; a table of two numbers.
  modules::AmdModuleBuilder amd(25);
  amd.SetSongLength(3);
  amd.SetOrder(0, 0);
  amd.SetOrder(1, 22);
  amd.SetOrder(2, 24);
  amd.SetInstrument(3, "Flute", {0x01, 0x10, 0xF0, 0x00, 0, 0x01, 0x00, 0xF0, 0x00, 0, 0});
  amd.SetCell(0, 0, 0, {1, 4, 3, 0, 0});
  amd.SetCell(0, 1, 1, {1, 4, 2, 0, 0});  // instrument 2: zero registers, silent
  TempDir dir;
  WriteBytes(dir / "big.amd", amd.bytes());
  WriteBytes(dir / "big.tab", "0, 73\r\n");
  const BatchRun run = RunIn(dir.path(), adconva::kProfile, {"big.amd"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text, std::string(kTitle) +
                          "big.amd -> big.prq: Done! (5 patterns past the 20th not converted, "
                          "2 orders naming them; entry 2 is silent on the chip, 1 note; the table "
                          "has 2 numbers, the notes use entry 3)\r\n"
                          "1 of 1 song converted\r\n\r\n");
  // An HSC module that goes on past its 20th pattern, how far is not read, with a note on
  // channel 2, which plays entry 2 until told otherwise: its record is all zero, silent.
  modules::HscModuleBuilder hsc(21);
  hsc.SetCell(0, 5, 2, 13, 0);
  WriteBytes(dir / "long.hsc", hsc.bytes());
  WriteBytes(dir / "long.tab", "0\r\n");
  EXPECT_EQ(RunIn(dir.path(), adconvh::kProfile, {"long.hsc"}).text,
            "\r\nADCONVH - HSC to PRQ Song Converter\r\n\r\n"
            "long.hsc -> long.prq: Done! (patterns past the 20th not converted; entry 2 is "
            "silent on the chip, 1 note; the table has 1 number, the notes use entry 2)\r\n"
            "1 of 1 song converted\r\n\r\n");
}

TEST(Batch, OneTableForEverySong) {
  TempDir dir;
  WriteBytes(dir / "a.hsc", SmallHsc());
  WriteBytes(dir / "b.hsc", SmallHsc());
  WriteBytes(dir / "a.tab", "99\r\n");  // not used: --table serves every song
  WriteBytes(dir / "gm.tab", kTable);
  const BatchRun run =
      RunIn(dir.path(), adconvh::kProfile, {"--TABLE", "gm.tab", "a.hsc", "b.hsc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text,
            "\r\nADCONVH - HSC to PRQ Song Converter\r\n\r\n"
            "a.hsc -> a.prq: Done!\r\nb.hsc -> b.prq: Done!\r\n2 of 2 songs converted\r\n\r\n");
  EXPECT_TRUE(ReadBytes(dir / "a.prq") == ExpectedSmallHscPrq());
  EXPECT_TRUE(ReadBytes(dir / "b.prq") == ExpectedSmallHscPrq());
}

TEST(Batch, AWorkersSecondSongKeepsNothingOfItsFirst) {
  // One worker: a long song with a long table, then a short song with a short table; the short
  // song's PRQ file and preview must not hold the long one's patterns, orders or entries.
  modules::AmdModuleBuilder longSong(20);
  longSong.SetSongLength(20);
  for (int p = 0; p < 20; ++p) {
    longSong.SetOrder(static_cast<std::size_t>(p), static_cast<std::uint8_t>(p));
    for (int r = 0; r < 64; r += 4) longSong.SetCell(p, r, p % 9, {1 + r % 12, 4, 1 + p, 0, 0});
  }
  std::string longTable;
  for (int k = 0; k < 128; ++k) longTable += std::to_string(k) + "\r\n";
  TempDir dir;
  WriteBytes(dir / "a.amd", longSong.bytes());
  WriteBytes(dir / "a.tab", longTable);
  WriteBytes(dir / "b.amd", SmallAmd());  // two patterns, a song of one order
  WriteBytes(dir / "b.tab", kTable);      // four numbers
  const BatchRun run = RunIn(dir.path(), adconva::kProfile, {"--midi", "a.amd", "b.amd"}, 1);
  ASSERT_EQ(run.status, 0) << run.text;
  // The short song's PRQ file as its layout spells it.
  EXPECT_TRUE(ReadBytes(dir / "b.prq") == ExpectedSmallAmdPrq());
  for (const char* song : {"a", "b"}) {
    TempDir single;
    WriteBytes(single / "SONG.AMD", ReadBytes(dir / (std::string(song) + ".amd")));
    WriteBytes(single / "SONG.TAB", ReadBytes(dir / (std::string(song) + ".tab")));
    RecordingConsole console;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(single.path());
    ASSERT_EQ(RunInvocation(adconva::kProfile, "song.amd out.prq song.tab", console), 0);
    std::filesystem::current_path(home);
    EXPECT_TRUE(ReadBytes(dir / (std::string(song) + ".prq")) == ReadBytes(single / "OUT.PRQ"))
        << song;
    std::vector<std::string> midi = {"--midi", single / "SONG.AMD", single / "single.mid"};
    ASSERT_EQ(RunWordsInvocation(adconva::kProfile, midi, console), 0);
    EXPECT_TRUE(ReadBytes(dir / (std::string(song) + ".mid")) == ReadBytes(single / "single.mid"))
        << song;
  }
}

TEST(Batch, OptionsMayFollowTheSongsUntilTwoDashes) {
  TempDir dir;
  WriteBytes(dir / "hobbits.amd", SmallAmd());
  WriteBytes(dir / "hobbits.TAB", kTable);
  WriteBytes(dir / "hobbits.prq", testing_support::kEarlierPrq + " edited by hand");
  BatchRun run = RunIn(dir.path(), adconva::kProfile, {"hobbits.amd", "--force", "--midi"});
  EXPECT_EQ(run.text, std::string(kTitle) + "hobbits.amd -> hobbits.prq, hobbits.mid: Done!\r\n" +
                          "1 of 1 song converted\r\n\r\n");
  // After "--" a word is a song, whatever it looks like.
  run = RunIn(dir.path(), adconva::kProfile, {"hobbits.amd", "--", "--force"});
  EXPECT_EQ(run.text, std::string(kTitle) + "hobbits.amd -> hobbits.prq: up to date\r\n" +
                          "--force: --force.TAB: File not found (53)\r\n" +
                          "1 of 2 songs converted\r\n\r\n");
}

TEST(Batch, ATableThatCannotBeLoadedEndsItWithALineNamingIt) {
  TempDir dir;
  WriteBytes(dir / "a.amd", SmallAmd());
  WriteBytes(dir / "Big.tab", "1, 40000\r\n");
  const struct {
    std::vector<std::string> words;
    int status;
    const char* line;
  } cases[] = {
      {{"--table", "none.tab", "a.amd"}, 53, "none.tab: File not found (53)"},
      // Named as it stands on disk.
      {{"--table", "big.tab", "a.amd", "a.amd"}, 6, "Big.tab: Overflow (6)"},
  };
  for (const auto& c : cases) {
    const BatchRun run = RunIn(dir.path(), adconva::kProfile, c.words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.text, std::string(kTitle) + c.line + "\r\n0 of " +
                            (c.words.size() == 3 ? "1 song" : "2 songs") + " converted\r\n\r\n");
    EXPECT_EQ(testing_support::ListDirectory(dir.path()),
              (std::vector<std::string>{"Big.tab", "a.amd"}));
  }
}

TEST(Batch, WhatEndsItBeforeAnySong) {
  TempDir dir;
  WriteBytes(dir / "a.amd", SmallAmd());
  WriteBytes(dir / "big.tab", "1, 40000\r\n");
  const struct {
    std::vector<std::string> words;
    int status;
    const char* message;
    const char* step;
  } cases[] = {
      {{"--table"}, 52, "Bad file name or number", "3B81"},
      {{}, 5, "Illegal function call", "3B81"},
      // Options, and no song: each of them the last word.
      {{"--midi", "--force"}, 5, "Illegal function call", "3B81"},
      {{"--midi"}, 5, "Illegal function call", "3B81"},
      {{"--table", "big.tab"}, 5, "Illegal function call", "3B81"},
  };
  for (const auto& c : cases) {
    const BatchRun run = RunIn(dir.path(), adconva::kProfile, c.words);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_TRUE(testing_support::HasReport(run.text, c.message, "ADCONVA")) << run.text;
    EXPECT_NE(run.text.find(std::string("at address ") + c.step), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("<key>"), std::string::npos) << run.text;
    EXPECT_EQ(testing_support::ListDirectory(dir.path()),
              (std::vector<std::string>{"a.amd", "big.tab"}));
  }
}

}  // namespace
}  // namespace trackconv
