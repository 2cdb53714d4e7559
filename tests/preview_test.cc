// End to end: the MIDI preview (--midi), read back with an independent reader (midicsv), and
// played by a General MIDI synthesizer (fluidsynth).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/module_builder.h"
#include "tests/small_songs.h"
#include "tests/test_support.h"

namespace {

using testing_support::AdconvaPath;
using testing_support::AdconvhPath;
using testing_support::Exists;
using testing_support::HasReport;
using testing_support::kEarlierPrq;
using testing_support::ListDirectory;
using testing_support::ReadBytes;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Whether a tool the preview's checks need is on the PATH; where CI asks for the reference
// players, a missing one fails the test instead of skipping it.
bool HaveTool(const std::string& tool) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0) return true;
  if (std::getenv("ADCONV_REQUIRE_PLAYERS") != nullptr) {
    ADD_FAILURE() << tool << " is not installed";
  }
  return false;
}

#define REQUIRE_TOOL(tool)                                             \
  if (!HaveTool(tool)) {                                               \
    GTEST_SKIP() << tool << " is not installed (.ci/run installs it)"; \
  }

// Run in the directory.
RunOptions In(const TempDir& dir) {
  RunOptions options;
  options.workingDirectory = dir.path();
  return options;
}

std::string CommandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  pclose(pipe);
  return text;
}

// The file's events as midicsv writes them, one line each, without the header and the
// track's start, which every preview has alike.
std::vector<std::string> MidiEvents(const std::string& path) {
  std::vector<std::string> events;
  const std::string text = CommandOutput("midicsv '" + path + "'");
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("Header") != std::string::npos || line.find("Start_track") != std::string::npos ||
        line.find("End_of_file") != std::string::npos) {
      continue;
    }
    events.push_back(line);
  }
  return events;
}

// An AMD song that shows each rule once: a patch and a percussion entry, a speed change, a
// volume, a pattern break, a jump back (where the preview ends), a timer rate and the song's
// name. The parameters are b1 as the players read it.
std::vector<std::uint8_t> RulesAmd() {
  modules::AmdModuleBuilder amd(2);
  amd.SetSongLength(3);
  amd.SetOrder(0, 0);
  amd.SetOrder(1, 1);
  amd.SetOrder(2, 0);
  amd.SetCell(0, 0, 0, {1, 4, 1, 0, 0});  // C-4, instrument 1: MIDI 60
  amd.SetCell(0, 0, 1, {5, 4, 2, 0, 0});  // instrument 2, a percussion entry
  amd.SetCellBytes(0, 1, 0, 3, 7, 0);     // speed 3
  amd.SetCellBytes(0, 2, 0, 31, (1 << 4) | 4, (3 << 4) | (4 << 1));  // D-4, volume 31
  amd.SetCellBytes(0, 3, 2, 0, 6, 0);                                // break: the next order, row 0
  amd.SetCell(1, 0, 0, {8, 4, 1, 0, 0});                             // G-4: MIDI 67
  amd.SetCellBytes(1, 1, 0, 0, 5, 0);    // jump to order 0, played already: the end
  amd.SetCellBytes(1, 1, 1, 100, 7, 0);  // the timer at 100 ticks a second
  std::vector<std::uint8_t> bytes = amd.bytes();
  const std::string name = "Rules";
  std::copy(name.begin(), name.end(), bytes.begin());
  return bytes;
}

// An HSC song: a volume, a speed, a key-off (127), a pattern break, a jump mark in the order
// list, a note byte above 96 (which lets the note go), and the end mark.
std::vector<std::uint8_t> RulesHsc() {
  modules::HscModuleBuilder hsc(2);
  hsc.SetOrder(0, 0);
  hsc.SetOrder(1, 0x80 | 2);  // on at order 2
  hsc.SetOrder(2, 1);
  hsc.SetOrder(3, 0xFF);
  hsc.SetCell(0, 0, 0, 48, 0);     // MIDI 60
  hsc.SetCell(0, 0, 1, 36, 0xC4);  // MIDI 48, volume 4: 12 dB down
  hsc.SetCell(0, 1, 0, 0, 0xF3);   // 4 ticks a row
  hsc.SetCell(0, 2, 0, 127, 0);    // key-off
  hsc.SetCell(0, 3, 1, 0, 0x01);   // break
  hsc.SetCell(1, 0, 0, 50, 0);     // MIDI 62
  hsc.SetCell(1, 0, 1, 97, 0);
  return hsc.bytes();
}

// The events that set a channel's bend range at the song's start: registered parameter 0, the
// semitones in data entry 6 and no cents, then the null parameter.
std::vector<std::string> BendRange(int channel, int semitones) {
  const std::string at = "1, 0, Control_c, " + std::to_string(channel) + ", ";
  return {at + "101, 0", at + "100, 0",   at + "6, " + std::to_string(semitones),
          at + "38, 0",  at + "101, 127", at + "100, 127"};
}

// The lists one after the other.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Every preview's first event: the programs' own mark, a sequencer-specific meta event of the
// maker's number for non-commercial use (125) and "ADCONV".
constexpr char kPreviewMark[] = "1, 0, Sequencer_specific, 7, 125, 65, 68, 67, 79, 78, 86";

TEST(Preview, EachRuleGivesTheEventsWrittenOutHere) {
  REQUIRE_TOOL("midicsv");
  const struct {
    std::string program;
    std::vector<std::uint8_t> song;
    std::string table;
    std::vector<std::string> events;
  } cases[] = {
      {AdconvaPath(), RulesAmd(), "0, 33, 166\r\n",
       Joined({{
                   kPreviewMark, "1, 0, Title_t, \"Rules\"",
                   "1, 0, Text_t, \"Channel 1: 33 Electric Bass (finger)\"",
                   "1, 0, Text_t, \"Channel 2: 166 percussion key 38\"",
                   // The bend range of channel 1, 2 semitones; the drum channel has none.
               },
               BendRange(0, 2),
               {
                   "1, 0, Tempo, 1820000",  // 91 ticks of 1/50 s to a quarter note
                   "1, 0, Program_c, 0, 33",
                   "1, 0, Note_on_c, 0, 60, 127",
                   "1, 0, Note_on_c, 9, 38, 127",
                   "1, 9, Note_off_c, 0, 60, 64",  // six ticks, then three
                   // Volume 31: the players set carrier level 46, 46 steps (34.5 dB) below
                   // instrument 1's own 0: 127 x 10^(-34.5 / 40).
                   "1, 9, Note_on_c, 0, 62, 17",
                   "1, 15, Note_off_c, 0, 62, 64",
                   "1, 15, Note_on_c, 0, 67, 127",
                   "1, 18, Tempo, 910000",
                   "1, 21, Note_off_c, 0, 67, 64",
                   "1, 21, Note_off_c, 9, 38, 64",
                   "1, 21, End_track",
               }})},
      {AdconvhPath(), RulesHsc(), "73, 33\r\n",
       Joined({{
                   kPreviewMark,
                   "1, 0, Text_t, \"Channel 1: 73 Flute\"",
                   "1, 0, Text_t, \"Channel 2: 33 Electric Bass (finger)\"",
               },
               BendRange(0, 2),
               BendRange(1, 2),
               {
                   "1, 0, Tempo, 5000000",  // 91 ticks of 1/18.2 s
                   "1, 0, Program_c, 0, 73",
                   "1, 0, Note_on_c, 0, 60, 127",
                   "1, 0, Program_c, 1, 33",
                   "1, 0, Note_on_c, 1, 48, 64",
                   "1, 6, Note_off_c, 0, 60, 64",   // two ticks, then four
                   "1, 14, Note_off_c, 1, 48, 64",  // a tick's note-offs before its note-ons
                   "1, 14, Note_on_c, 0, 62, 127",
                   "1, 270, Note_off_c, 0, 62, 64",  // 63 rows more of four ticks
                   "1, 270, End_track",
               }})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    WriteBytes(dir / "my song.mod", c.song);
    WriteBytes(dir / "my song.TAB", c.table);
    const RunResult run =
        RunProgram(c.program, {"--midi", "my song.mod", "My Preview.mid"}, In(dir));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(MidiEvents(dir / "My Preview.mid"), c.events);
  }
}

// The preview of a one-channel song whose instruments all play patch 0, its events after the
// mark, the channel's text, its bend range and the tempo. `song` is its file name, which tells
// its program.
std::vector<std::string> PreviewPastItsHead(const std::string& song,
                                            const std::vector<std::uint8_t>& bytes) {
  TempDir dir;
  WriteBytes(dir / song, bytes);
  WriteBytes(dir / "song.tab", "0, 0\r\n");
  const std::string program = song.ends_with(".hsc") ? AdconvhPath() : AdconvaPath();
  const RunResult run = RunProgram(program, {"--midi", song, "out.mid"}, In(dir));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> events = MidiEvents(dir / "out.mid");
  constexpr std::size_t kHead = 9;
  if (events.size() < kHead) return events;
  return {events.begin() + kHead, events.end()};
}

// A volume on a row of its own works on the note the channel holds: a level changes its
// expression, volume 0 lets it go.
TEST(Preview, AnAmdVolumeWithoutANoteChangesOrEndsTheHeldNote) {
  REQUIRE_TOOL("midicsv");
  modules::AmdModuleBuilder amd(1);
  amd.SetSongLength(1);
  amd.SetCell(0, 0, 0, {1, 4, 1, 0, 0});  // C-4, instrument 1: MIDI 60
  amd.SetCellBytes(0, 1, 0, 40, 4, 0);    // volume 40: carrier level 38, 38 steps down
  amd.SetCellBytes(0, 2, 0, 0, 4, 0);     // volume 0
  amd.SetCell(0, 3, 0, {1, 4, 1, 0, 0});
  EXPECT_EQ(PreviewPastItsHead("song.amd", amd.bytes()),
            (std::vector<std::string>{
                "1, 0, Program_c, 0, 0",
                "1, 0, Note_on_c, 0, 60, 127",
                // 127 x 10^(-28.5 / 40): 25, of the note's 127.
                "1, 6, Control_c, 0, 11, 25",
                "1, 12, Note_off_c, 0, 60, 64",
                "1, 18, Control_c, 0, 11, 127",
                "1, 18, Note_on_c, 0, 60, 127",
                "1, 384, Note_off_c, 0, 60, 64",
                "1, 384, End_track",
            }));
}

// An HSC level is heard against the instrument's own carrier level (byte 2 of its record):
// on an instrument at level 8, level 16 is 8 steps down, velocity 127 x 10^(-6 / 40) = 90, and
// level 32 on the held note 24 steps down, 45 of its 90.
TEST(Preview, AnHscLevelIsHeardAgainstItsInstrumentsOwn) {
  REQUIRE_TOOL("midicsv");
  modules::HscModuleBuilder hsc(1);
  hsc.SetOrder(0, 0);
  hsc.SetOrder(1, 0xFF);
  hsc.SetInstrumentByte(2, 8);     // instrument 0's carrier at level 8
  hsc.SetInstrumentByte(3, 40);    // and its modulator's, which a level does not touch
  hsc.SetCell(0, 0, 0, 48, 0xC4);  // MIDI 60 at level 16
  hsc.SetCell(0, 1, 0, 0, 0xC8);   // level 32, no note
  const std::vector<std::string> events = PreviewPastItsHead("song.hsc", hsc.bytes());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
            (std::vector<std::string>{"1, 0, Program_c, 0, 0", "1, 0, Note_on_c, 0, 60, 90",
                                      "1, 2, Control_c, 0, 11, 64"}));
}

// A held note's pitch moves as the players move the chip's: as bends, on the note's own
// channel, in a range set once for the channel. The bends are worked out from the F-numbers:
// a move from F-number f0 in block b0 to f1 in b1 is 12 log2(f1 2^b1 / (f0 2^b0)) semitones,
// taken to the 32nd of a semitone below, and bends 8192 x (1 + semitones / range).
TEST(Preview, AHeldNotesPitchMovesAsTheChipsDoes) {
  REQUIRE_TOOL("midicsv");
  modules::AmdModuleBuilder amd(1);
  amd.SetSongLength(1);
  const std::uint8_t c4 = (1 << 4) | (4 << 1);  // C-4 (F-number 340, block 4), instrument 1
  // Channel 1: an arpeggio of 4 and 7 semitones (parameter 47), for the row's five later ticks
  // and the next row's first: E (432) is 4.15 semitones up, G (514) 7.15.
  amd.SetCellBytes(0, 0, 0, 47, (1 << 4) | 0, c4);
  // Channel 2: C-4, then a glide to E-4 at 50 F-numbers a tick (390, then E's 432); a note
  // struck later has its bend back at the centre first.
  amd.SetCellBytes(0, 0, 1, 0, 1 << 4, c4);
  amd.SetCellBytes(0, 1, 1, 50, 8, 5 << 4 | 4 << 1);
  amd.SetCellBytes(0, 3, 1, 0, 1 << 4, c4);
  // Channel 3: a slide up of 99 F-numbers a tick for two rows, into the next block past 686
  // (halved): past 24 semitones the note is struck again at the key nearest its pitch.
  amd.SetCellBytes(0, 0, 2, 99, (1 << 4) | 1, c4);
  amd.SetCellBytes(0, 1, 2, 99, 1, 0);
  // Channel 4 plays a drum, on the shared drum channel: no range, no bends.
  amd.SetCellBytes(0, 0, 3, 99, (2 << 4) | 1, c4);
  TempDir dir;
  WriteBytes(dir / "song.amd", amd.bytes());
  WriteBytes(dir / "song.tab", "0, 0, 166\r\n");
  ASSERT_EQ(RunProgram(AdconvaPath(), {"--midi", "song.amd", "out.mid"}, In(dir)).exitStatus, 0);
  std::vector<std::string> events = MidiEvents(dir / "out.mid");
  ASSERT_GT(events.size(), 5u);
  events.erase(events.begin(), events.begin() + 5);  // the mark and the channels' texts
  EXPECT_EQ(events, Joined({
                        // The smallest of 2, 12 and 24 semitones that holds each channel's moves.
                        BendRange(0, 12),
                        BendRange(1, 12),
                        BendRange(2, 24),
                        {
                            "1, 0, Tempo, 1820000",
                            "1, 0, Program_c, 0, 0",
                            "1, 0, Note_on_c, 0, 60, 127",
                            "1, 0, Program_c, 1, 0",
                            "1, 0, Note_on_c, 1, 60, 127",
                            "1, 0, Program_c, 2, 0",
                            "1, 0, Note_on_c, 2, 60, 127",
                            "1, 0, Note_on_c, 9, 38, 127",
                            // +4.15 (132 32nds), and 141 32nds for F-number 439.
                            "1, 1, Pitch_bend_c, 0, 11008",
                            "1, 1, Pitch_bend_c, 2, 9696",
                            "1, 2, Pitch_bend_c, 0, 13077",  // +7.15 (229 32nds)
                            "1, 2, Pitch_bend_c, 2, 10901",  // 538: 254
                            "1, 3, Pitch_bend_c, 0, 8192",
                            "1, 3, Pitch_bend_c, 2, 11904",  // 637: 348
                            "1, 4, Pitch_bend_c, 0, 11008",
                            "1, 4, Pitch_bend_c, 2, 12757",  // 736, block 5's 368: 428
                            "1, 5, Pitch_bend_c, 0, 13077",
                            "1, 5, Pitch_bend_c, 2, 14165",  // 467: 560
                            "1, 6, Pitch_bend_c, 0, 8192",
                            "1, 6, Pitch_bend_c, 2, 15296",  // 566: 666
                            "1, 7, Pitch_bend_c, 1, 9813",   // 390: 76
                            "1, 7, Pitch_bend_c, 2, 16245",  // 665: 755
                                                             // 764, block 6's 382: 26 semitones up,
                                                             // past the range.
                            "1, 8, Note_off_c, 2, 60, 64",
                            "1, 8, Pitch_bend_c, 1, 11008",
                            "1, 8, Pitch_bend_c, 2, 8192",
                            "1, 8, Note_on_c, 2, 86, 127",
                            "1, 9, Pitch_bend_c, 2, 9557",  // 481, from key 86
                            "1, 10, Pitch_bend_c, 2, 10667",
                            "1, 11, Pitch_bend_c, 2, 11595",
                            "1, 12, Pitch_bend_c, 2, 12395",  // block 7's 389
                            "1, 18, Note_off_c, 1, 60, 64",
                            "1, 18, Pitch_bend_c, 1, 8192",
                            "1, 18, Note_on_c, 1, 60, 127",
                            "1, 384, Note_off_c, 0, 60, 64",
                            "1, 384, Note_off_c, 1, 60, 64",
                            "1, 384, Note_off_c, 2, 86, 64",
                            "1, 384, Note_off_c, 9, 38, 64",
                            "1, 384, End_track",
                        },
                    }));
  // An HSC slide on a row without a note moves the held note once, at the row: C (F-number
  // 686 of block 3) 3 up is 2 32nds up; 3 down, back.
  modules::HscModuleBuilder hsc(1);
  hsc.SetOrder(0, 0);
  hsc.SetOrder(1, 0xFF);
  hsc.SetCell(0, 0, 0, 48, 0);
  hsc.SetCell(0, 1, 0, 0, 0x13);
  hsc.SetCell(0, 2, 0, 0, 0x23);
  const std::vector<std::string> slid = PreviewPastItsHead("song.hsc", hsc.bytes());
  ASSERT_GE(slid.size(), 4u);
  EXPECT_EQ(
      std::vector<std::string>(slid.begin(), slid.begin() + 4),
      (std::vector<std::string>{"1, 0, Program_c, 0, 0", "1, 0, Note_on_c, 0, 60, 127",
                                "1, 2, Pitch_bend_c, 0, 8448", "1, 4, Pitch_bend_c, 0, 8192"}));
}

// An arpeggio's notes come from the players' note table: from C-4 (F-number 340), each of the
// octave's other notes, as its F-number's distance from 340 in 32nds of a semitone, bent in a
// range of 12.
TEST(Preview, AnArpeggioPlaysThePlayersOwnNotes) {
  REQUIRE_TOOL("midicsv");
  const struct {
    int parameter;       // tens and units: the semitones of the second and third notes
    const char* second;  // the bends at ticks 1 and 2
    const char* third;
  } cases[] = {
      {12, "8960", "9664"},     // C# 363: 36 32nds; D 385: 69
      {34, "10347", "11008"},   // D# 408: 101; E 432: 132
      {56, "11712", "12373"},   // F 458: 165; F# 485: 196
      {78, "13077", "13739"},   // G 514: 229; G# 544: 260
      {109, "15104", "14443"},  // A# 611: 324; A 577: 293
      {110, "15787", "8192"},   // B 647: 356; the note itself
  };
  modules::AmdModuleBuilder amd(1);
  amd.SetSongLength(1);
  for (int k = 0; k < 6; ++k) {
    amd.SetCellBytes(0, 0, k, static_cast<std::uint8_t>(cases[k].parameter), 1 << 4,
                     (1 << 4) | (4 << 1));
  }
  TempDir dir;
  WriteBytes(dir / "song.amd", amd.bytes());
  WriteBytes(dir / "song.tab", "0, 0\r\n");
  ASSERT_EQ(RunProgram(AdconvaPath(), {"--midi", "song.amd", "out.mid"}, In(dir)).exitStatus, 0);
  std::vector<std::string> expected;
  for (const char* tick : {"1", "2"}) {
    for (int k = 0; k < 6; ++k) {
      expected.push_back(std::string("1, ") + tick + ", Pitch_bend_c, " + std::to_string(k) + ", " +
                         (tick[0] == '1' ? cases[k].second : cases[k].third));
    }
  }
  std::vector<std::string> bends;
  for (const std::string& event : MidiEvents(dir / "out.mid")) {
    if (event.starts_with("1, 1, Pitch") || event.starts_with("1, 2, Pitch"))
      bends.push_back(event);
  }
  EXPECT_EQ(bends, expected);
}

// The chip has no block above octave 7: the players play a higher note (pitches 13-15 of
// octave 7 name one) as B-7, MIDI 107, the song's last row too.
TEST(Preview, ANoteAboveTheTopPlaysAsTheTopNote) {
  REQUIRE_TOOL("midicsv");
  modules::AmdModuleBuilder amd(1);
  amd.SetSongLength(1);
  amd.SetCell(0, 0, 0, {12, 7, 1, 0, 0});   // B-7
  amd.SetCell(0, 1, 0, {13, 7, 1, 0, 0});   // C-8
  amd.SetCell(0, 63, 0, {15, 7, 1, 0, 0});  // D-8, on the last row
  EXPECT_EQ(PreviewPastItsHead("song.amd", amd.bytes()), (std::vector<std::string>{
                                                             "1, 0, Program_c, 0, 0",
                                                             "1, 0, Note_on_c, 0, 107, 127",
                                                             "1, 6, Note_off_c, 0, 107, 64",
                                                             "1, 6, Note_on_c, 0, 107, 127",
                                                             "1, 378, Note_off_c, 0, 107, 64",
                                                             "1, 378, Note_on_c, 0, 107, 127",
                                                             "1, 384, Note_off_c, 0, 107, 64",
                                                             "1, 384, End_track",
                                                         }));
}

TEST(Preview, TheScreenTellsTheStepsAndTheOrdersSkipped) {
  modules::AmdModuleBuilder amd(1);
  amd.SetSongLength(3);
  amd.SetOrder(1, 25);  // no such pattern in a PRQ file
  amd.SetOrder(2, 30);
  amd.SetCell(0, 0, 0, {1, 4, 1, 0, 0});
  TempDir dir;
  WriteBytes(dir / "song.amd", amd.bytes());
  WriteBytes(dir / "t.tab", "0, 0\r\n");
  const RunResult run =
      RunProgram(AdconvaPath(), {"--MIDI", "song.amd", "out.mid", "t.tab"}, In(dir));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output,
            "\r\nADCONVA - AMD to PRQ Song Converter\r\n\r\n"
            "Importing AMD...Done!\r\n"
            "2 orders past pattern 20 skipped\r\n"
            "Saving MIDI...Done!\r\n"
            "(entry 1 is silent on the chip, 1 note)\r\n\r\n");
  EXPECT_EQ(ReadBytes(dir / "out.mid").substr(0, 4), "MThd");
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"out.mid", "song.amd", "t.tab"}));
}

// A MIDI file's header chunk and the start of its track: `header` is format, tracks and
// division (six bytes), `events` the track's first bytes.
std::string MidiFile(std::string_view header, std::string_view events) {
  return "MThd" + std::string("\0\0\0\6", 4) + std::string(header) + "MTrk" +
         std::string("\0\0\0\x10", 4) + std::string(events) + std::string("\0\xFF\x2F\0", 4);
}

// A format 0 file of one track, 91 ticks to the quarter note, as every preview is.
const std::string kPreviewHeader("\0\0\0\1\0\x5B", 6);

TEST(Preview, ReplacesOnlyAPreviewAndNeverAnInput) {
  const std::string marked = MidiFile(kPreviewHeader, std::string("\0\xFF\x7F\x07\x7D"
                                                                  "ADCONV",
                                                                  11));
  const struct {
    const char* what;
    std::vector<std::string> words;
    std::optional<std::string> earlier;  // at out.mid before the run
    const char* message;                 // of the report; none: "Done!"
  } cases[] = {
      {"a new file", {"--midi", "song.amd", "out.mid"}, std::nullopt, nullptr},
      {"an empty file", {"--midi", "song.amd", "out.mid"}, std::string(), nullptr},
      {"a preview", {"--midi", "song.amd", "out.mid"}, marked, nullptr},
      // An earlier version's preview had no mark: its first event was its title, a channel's
      // text or the tempo.
      {"an earlier version's preview with a title",
       {"--midi", "song.amd", "out.mid"},
       MidiFile(kPreviewHeader, std::string("\0\xFF\x03\x01S", 5)),
       nullptr},
      {"an earlier version's preview with a text",
       {"--midi", "song.amd", "out.mid"},
       MidiFile(kPreviewHeader, std::string("\0\xFF\x01\x01T", 5)),
       nullptr},
      {"an earlier version's preview with a tempo first",
       {"--midi", "song.amd", "out.mid"},
       MidiFile(kPreviewHeader, std::string("\0\xFF\x51\x03\x1B\xC5\x20", 7)),
       nullptr},
      {"a MIDI file of the user's own, two tracks",
       {"--midi", "song.amd", "out.mid"},
       MidiFile(std::string("\0\1\0\2\1\xE0", 6), std::string("\0\xFF\x03\x01S", 5)),
       "File already exists"},
      {"a MIDI file of the user's own, a note first",
       {"--midi", "song.amd", "out.mid"},
       MidiFile(kPreviewHeader, std::string("\0\x90\x3C\x64", 4)),
       "File already exists"},
      {"a MIDI file of the user's own, another division",
       {"--midi", "song.amd", "out.mid"},
       MidiFile(std::string("\0\0\0\1\1\xE0", 6), std::string("\0\xFF\x03\x01S", 5)),
       "File already exists"},
      {"a PRQ file", {"--midi", "song.amd", "out.mid"}, kEarlierPrq, "File already exists"},
      {"a text file", {"--midi", "song.amd", "out.mid"}, "my notes\n", "File already exists"},
      {"the song", {"--midi", "song.amd", "song.amd"}, std::nullopt, "Permission denied"},
      {"the table", {"--midi", "song.amd", "song.TAB"}, std::nullopt, "Permission denied"},
      {"a table that is not there",
       {"--midi", "song.amd", "out.mid", "none.tab"},
       std::nullopt,
       "File not found"},
      {"too few names", {"--midi", "song.amd"}, std::nullopt, "Illegal function call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<std::uint8_t> song = testing_support::small_songs::SmallAmd();
    WriteBytes(dir / "song.amd", song);
    WriteBytes(dir / "song.TAB", testing_support::small_songs::kTable);
    if (c.earlier) WriteBytes(dir / "out.mid", *c.earlier);
    const RunResult run = RunProgram(AdconvaPath(), c.words, In(dir));
    EXPECT_EQ(ReadBytes(dir / "song.amd"), std::string(song.begin(), song.end()));
    EXPECT_EQ(ReadBytes(dir / "song.TAB"), testing_support::small_songs::kTable);
    if (c.message == nullptr) {
      EXPECT_EQ(run.exitStatus, 0) << run.output;
      const std::string written = ReadBytes(dir / "out.mid");
      EXPECT_EQ(written.substr(0, 18), marked.substr(0, 18));    // the header, "MTrk"
      EXPECT_EQ(written.substr(22, 11), marked.substr(22, 11));  // the mark
      continue;
    }
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_TRUE(HasReport(run.output, c.message, "ADCONVA")) << run.output;
    if (c.earlier) {
      EXPECT_EQ(ReadBytes(dir / "out.mid"), *c.earlier);
    } else {
      EXPECT_FALSE(Exists(dir / "out.mid"));
    }
  }
  // A batch keeps a MIDI file of the user's own beside the song, whatever its time, --force or
  // not.
  for (const std::vector<std::string>& force :
       {std::vector<std::string>{}, std::vector<std::string>{"--force"}}) {
    TempDir dir;
    WriteBytes(dir / "rocky.amd", testing_support::small_songs::SmallAmd());
    WriteBytes(dir / "rocky.TAB", testing_support::small_songs::kTable);
    const std::string own = MidiFile(kPreviewHeader, std::string("\0\x90\x3C\x64", 4));
    WriteBytes(dir / "rocky.mid", own);
    std::vector<std::string> words{"--batch", "--midi"};
    words.insert(words.end(), force.begin(), force.end());
    words.push_back("rocky.amd");
    const RunResult run = RunProgram(AdconvaPath(), words, In(dir));
    EXPECT_EQ(run.exitStatus, 58) << run.output;
    EXPECT_NE(run.output.find("rocky.amd: rocky.mid: File already exists (58)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadBytes(dir / "rocky.mid"), own);
  }
}

TEST(Preview, ABatchWritesEachSongsPreviewAsASingleRunDoes) {
  TempDir dir;
  WriteBytes(dir / "one.amd", testing_support::small_songs::SmallAmd());
  WriteBytes(dir / "TWO.AMD", RulesAmd());
  WriteBytes(dir / "gm.tab", "0, 33, 166\r\n");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--midi", "--table", "gm.tab", "--force"},
        std::vector<std::string>{"--FORCE", "--TABLE", "gm.tab", "--MIDI"}}) {
    std::vector<std::string> words = {"--batch"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"one.amd", "TWO.AMD"});
    const RunResult run = RunProgram(AdconvaPath(), words, In(dir));
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("one.amd -> one.prq, one.mid: Done!\r\n"), std::string::npos)
        << run.output;
    // Its instruments have no registers: the line says what a user hears of them.
    EXPECT_NE(run.output.find("TWO.AMD -> TWO.PRQ, TWO.MID: Done! (entry 1 is silent on the chip, "
                              "3 notes; entry 2 is silent on the chip, 1 note)\r\n"),
              std::string::npos)
        << run.output;
    for (const auto& [song, preview] : {std::pair{"one.amd", "one.mid"}, {"TWO.AMD", "TWO.MID"}}) {
      ASSERT_EQ(
          RunProgram(AdconvaPath(), {"--midi", song, "single.mid", "gm.tab"}, In(dir)).exitStatus,
          0);
      EXPECT_EQ(ReadBytes(dir / preview), ReadBytes(dir / "single.mid")) << preview;
    }
  }
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<short> WavSamples(const std::string& bytes) {
  std::vector<short> samples;
  const std::size_t data = bytes.find("data");
  if (data == std::string::npos) return samples;
  for (std::size_t at = data + 8; at + 1 < bytes.size(); at += 2) {
    samples.push_back(static_cast<short>(static_cast<unsigned char>(bytes[at]) |
                                         (static_cast<unsigned char>(bytes[at + 1]) << 8)));
  }
  return samples;
}

TEST(Preview, AGeneralMidiSynthesizerPlaysItWhereTheFirstNoteIs) {
  REQUIRE_TOOL("fluidsynth");
  const std::string soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  if (!Exists(soundFont)) {
    if (std::getenv("ADCONV_REQUIRE_PLAYERS") != nullptr) ADD_FAILURE() << "no " << soundFont;
    GTEST_SKIP() << "fluid-soundfont-gm is not installed";
  }
  // The first note at row 25: 150 ticks of 1/50 s, three seconds in.
  modules::AmdModuleBuilder amd(1);
  amd.SetSongLength(1);
  amd.SetCell(0, 25, 0, {1, 4, 1, 0, 0});
  TempDir dir;
  WriteBytes(dir / "song.amd", amd.bytes());
  WriteBytes(dir / "t.tab", "0, 0\r\n");  // a piano
  ASSERT_EQ(
      RunProgram(AdconvaPath(), {"--midi", "song.amd", "song.mid", "t.tab"}, In(dir)).exitStatus,
      0);
  const std::string wav = dir / "song.wav";
  CommandOutput("fluidsynth -ni -g 1 -r 22050 -F '" + wav + "' " + soundFont + " '" +
                (dir / "song.mid") + "' 2>&1");
  const std::vector<short> samples = WavSamples(ReadBytes(wav));
  const auto loudest = [&](double from, double to) {  // seconds, both channels interleaved
    int peak = 0;
    for (std::size_t i = static_cast<std::size_t>(from * 2 * 22050);
         i < samples.size() && i < static_cast<std::size_t>(to * 2 * 22050); ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    return peak;
  };
  ASSERT_GT(samples.size(), static_cast<std::size_t>(3.5 * 2 * 22050));
  EXPECT_LT(loudest(0.0, 2.9), 50) << "sound before the first note";
  EXPECT_GT(loudest(3.0, 3.5), 1000) << "no sound where the first note is";
}

}  // namespace
