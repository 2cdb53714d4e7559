// The preview of real songs against the players: AdPlug's AMD and HSC players drive a chip
// that records every key-on, and the preview, read back by midicsv, must hold a note-on of the
// same pitch on the same channel within half a player tick of each, over the whole song.

#include <adplug/adplug.h>
#include <adplug/opl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::AdconvaPath;
using testing_support::AdconvhPath;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::SampleModule;
using testing_support::TempDir;
using testing_support::WriteBytes;

struct KeyOn {
  double seconds;
  int channel;
  int note;
  double halfTick;  ///< half the player's tick at that moment, in seconds
};

// A chip that keeps the key-ons the player sends it: the moment, the channel and the MIDI note
// nearest the frequency of its F-number and block.
class RecordingChip final : public Copl {
 public:
  void write(int reg, int value) override {
    if (currChip != 0) return;
    const int before = registers_[reg & 0xFF];
    registers_[reg & 0xFF] = value;
    const bool keyOn = reg >= 0xB0 && reg <= 0xB8 && (value & 0x20) != 0 && (before & 0x20) == 0;
    if (!keyOn) return;
    const int channel = reg - 0xB0;
    const int fnumber = registers_[0xA0 + channel] | ((value & 3) << 8);
    const int block = (value >> 2) & 7;
    const double hertz = fnumber * 49716.0 / std::pow(2.0, 20 - block);
    const int note = static_cast<int>(std::lround(69 + 12 * std::log2(hertz / 440.0)));
    keyOns.push_back({now, channel, note, halfTick});
  }
  void init() override {}

  double now = 0;
  double halfTick = 0;
  std::vector<KeyOn> keyOns;

 private:
  std::array<int, 256> registers_{};
};

std::vector<KeyOn> PlayerKeyOns(const std::string& path, double untilSeconds) {
  RecordingChip chip;
  CPlayer* player = CAdPlug::factory(path, &chip);
  if (player == nullptr) {
    ADD_FAILURE() << "no player takes " << path;
    return {};
  }
  while (chip.now < untilSeconds) {
    const double tick = 1.0 / player->getrefresh();
    chip.halfTick = tick / 2;
    player->update();  // past the song's end too: the preview decides where it ends
    chip.now += tick;
  }
  delete player;
  return chip.keyOns;
}

// The preview's note-ons, timed by its own tempo changes, and where its track ends.
std::vector<KeyOn> PreviewNoteOns(const std::string& midiPath, double& endSeconds) {
  std::vector<KeyOn> notes;
  FILE* pipe = popen(("midicsv '" + midiPath + "'").c_str(), "r");
  if (pipe == nullptr) return notes;
  int ticksPerQuarter = 0;
  long lastTick = 0;
  double seconds = 0;
  double secondsPerTick = 0;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; std::getline(fields, part, ',');) {
      parts.push_back(part.substr(part.find_first_not_of(' ')));
    }
    if (parts.size() < 3) continue;
    if (parts[2].rfind("Header", 0) == 0) ticksPerQuarter = std::stoi(parts[5]);
    if (parts[0] != "1") continue;
    const long tick = std::stol(parts[1]);
    seconds += static_cast<double>(tick - lastTick) * secondsPerTick;
    lastTick = tick;
    if (parts[2].rfind("Tempo", 0) == 0)
      secondsPerTick = std::stod(parts[3]) / 1e6 / ticksPerQuarter;
    if (parts[2].rfind("Note_on_c", 0) == 0 && std::stoi(parts[5]) > 0) {
      notes.push_back({seconds, std::stoi(parts[3]), std::stoi(parts[4]), 0});
    }
    if (parts[2].rfind("End_track", 0) == 0) endSeconds = seconds;
  }
  pclose(pipe);
  return notes;
}

TEST(ReferencePlayers, EveryKeyOnOfARealSongIsAPreviewNoteOfItsPitchAtItsTime) {
  if (std::system("command -v midicsv >/dev/null 2>&1") != 0) {
    if (std::getenv("ADCONV_REQUIRE_PLAYERS") != nullptr) ADD_FAILURE() << "no midicsv";
    GTEST_SKIP() << "midicsv is not installed (.ci/run installs it)";
  }
  const struct {
    const char* song;
    bool hsc;
    // Preview notes the player does not strike: notes it slides to from the note before (AMD
    // effect 8, tone portamento), which the preview plays as new notes.
    int slidTo;
  } songs[] = {
      {"AN_CMTEC.AMD", false, 0}, {"PRIAN.AMD", false, 340}, {"SHORT.AMD", false, 4},
      {"TU_BLESS.AMD", false, 0}, {"TU_EBL.AMD", false, 8},  {"CRYSTAL2.HSC", true, 0},
      {"SMKEREM.HSC", true, 0},
  };
  for (const auto& s : songs) {
    SCOPED_TRACE(s.song);
    const std::optional<std::vector<std::uint8_t>> module = SampleModule(s.song);
    if (!module) continue;
    TempDir dir;
    WriteBytes(dir / s.song, *module);
    WriteBytes(dir / "piano.tab", "0\r\n");  // no percussion entries: every note on its channel
    RunOptions options;
    options.workingDirectory = dir.path();
    ASSERT_EQ(RunProgram(s.hsc ? AdconvhPath() : AdconvaPath(),
                         {"--midi", s.song, "song.mid", "piano.tab"}, options)
                  .exitStatus,
              0);
    double end = 0;
    std::vector<KeyOn> preview = PreviewNoteOns(dir / "song.mid", end);
    const std::vector<KeyOn> played = PlayerKeyOns(dir / s.song, end);
    ASSERT_FALSE(played.empty());
    int unmatched = 0;
    for (const KeyOn& key : played) {
      if (key.seconds >= end - key.halfTick) break;  // the preview ends where a player loops
      const auto match = std::find_if(preview.begin(), preview.end(), [&](const KeyOn& note) {
        return note.channel == key.channel && note.note == key.note &&
               std::abs(note.seconds - key.seconds) <= key.halfTick;
      });
      if (match == preview.end()) {
        if (++unmatched <= 5) {
          ADD_FAILURE() << "no note " << key.note << " on channel " << key.channel + 1 << " at "
                        << key.seconds << " s";
        }
        continue;
      }
      preview.erase(match);
    }
    EXPECT_EQ(unmatched, 0);
    EXPECT_EQ(static_cast<int>(preview.size()), s.slidTo)
        << "preview notes the player never strikes";
  }
}

}  // namespace
