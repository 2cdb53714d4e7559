// The preview of real songs against the players: AdPlug's AMD and HSC players drive a chip
// that records every key-on, and the preview, read back by midicsv, must hold a note-on of the
// same pitch on the same channel within half a player tick of each, over the whole song, at
// the level the chip plays it, ending where the chip silences it, its pitch moving with the
// chip's.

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

#include "tests/module_builder.h"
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
  /// The chip's: its carrier's total level against the instrument's own, in dB (0 or less);
  /// the preview's: 40 log10(velocity / 127), as synthesizers take velocity.
  double decibels = 0;
  /// Where the note ends: the chip's key-off, its carrier set silent (level 63), the channel's
  /// next key-on; the preview's note-off. Below 0 while it sounds.
  double endSeconds = -1;
};

// A moment of a sounding note's pitch: the chip's, sampled in the middle of each tick, and how
// far (semitones) it lies from the pitch the note was struck at.
struct PitchSample {
  double seconds;
  int channel;
  double pitch;  ///< the struck note's nearest key, moved as the chip's pitch has moved
  double moved;  ///< semitones, up or down
  double tickSeconds;
};

// The pitch an F-number in a block sounds, as a MIDI note number with its fraction.
double ChipPitch(int fnumber, int block) {
  const double hertz = fnumber * 49716.0 / std::pow(2.0, 20 - block);
  return 69 + 12 * std::log2(hertz / 440.0);
}

// The operator offset of each channel's modulator; its carrier's is 3 more.
constexpr std::array<int, 9> kModulatorOffset{0, 1, 2, 8, 9, 10, 16, 17, 18};

// A chip that keeps the key-ons the player sends it: the moment, the channel, the MIDI note
// nearest the frequency of its F-number and block, and the carrier's level once the player's
// tick is done (the players set a note's volume just after its key-on).
// The instrument's own carrier level is the one the player loads with the instrument: the
// players load an instrument's attack and decay (register 0x60) with it and nowhere else, and
// write its level in the same tick, the AMD player just before, the HSC player just after.
class RecordingChip final : public Copl {
 public:
  void write(int reg, int value) override {
    if (currChip != 0) return;
    const int before = registers_[reg & 0xFF];
    registers_[reg & 0xFF] = value;
    for (int channel = 0; channel < 9; ++channel) {
      const int carrier = kModulatorOffset[static_cast<std::size_t>(channel)] + 3;
      const auto k = static_cast<std::size_t>(channel);
      if (reg == 0x40 + carrier) {
        if (levelAwaited_[k]) ownLevel_[k] = value & 63;
        levelAwaited_[k] = false;
        levelThisTick_[k] = value & 63;
        if ((value & 63) == 63) EndNote(channel);
      } else if (reg == 0x60 + carrier) {
        if (levelThisTick_[k] >= 0) {
          ownLevel_[k] = levelThisTick_[k];
        } else {
          levelAwaited_[k] = true;
        }
      }
    }
    if (reg < 0xB0 || reg > 0xB8) return;
    const int channel = reg - 0xB0;
    const bool wasOn = (before & 0x20) != 0;
    const bool on = (value & 0x20) != 0;
    if (wasOn && !on) EndNote(channel);
    if (wasOn || !on) return;
    EndNote(channel);
    const int fnumber = registers_[0xA0 + channel] | ((value & 3) << 8);
    const int block = (value >> 2) & 7;
    struckPitch_[static_cast<std::size_t>(channel)] = ChipPitch(fnumber, block);
    const int note = static_cast<int>(std::lround(ChipPitch(fnumber, block)));
    sounding_[static_cast<std::size_t>(channel)] = static_cast<long>(keyOns.size());
    keyOns.push_back({now, channel, note, halfTick});
  }
  void init() override {}

  void EndNote(int channel) {
    long& sounding = sounding_[static_cast<std::size_t>(channel)];
    if (sounding >= 0) keyOns[static_cast<std::size_t>(sounding)].endSeconds = now;
    sounding = -1;
  }

  void StartTick() {
    tickStart_ = keyOns.size();
    levelThisTick_.fill(-1);
    levelAwaited_.fill(false);
  }
  void EndTick(double tickSeconds) {
    for (std::size_t i = tickStart_; i < keyOns.size(); ++i) {
      const auto k = static_cast<std::size_t>(keyOns[i].channel);
      const int level = registers_[0x40 + kModulatorOffset[k] + 3] & 63;
      keyOns[i].decibels = -0.75 * std::max(0, level - ownLevel_[k]);
    }
    // Each sounding note's pitch: keyed on, its carrier not silent.
    for (std::size_t k = 0; k < 9; ++k) {
      const int frequencyHigh = registers_[0xB0 + k];
      if ((frequencyHigh & 0x20) == 0 || (registers_[0x40 + kModulatorOffset[k] + 3] & 63) == 63)
        continue;
      const double pitch =
          ChipPitch(registers_[0xA0 + k] | ((frequencyHigh & 3) << 8), (frequencyHigh >> 2) & 7);
      // Against the key nearest the struck pitch, which the preview strikes.
      const double moved = pitch - struckPitch_[k];
      pitches.push_back({now + tickSeconds / 2, static_cast<int>(k),
                         static_cast<double>(std::lround(struckPitch_[k])) + moved, std::abs(moved),
                         tickSeconds});
    }
  }

  double now = 0;
  double halfTick = 0;
  std::vector<KeyOn> keyOns;
  std::vector<PitchSample> pitches;

 private:
  std::array<int, 256> registers_{};
  std::array<int, 9> ownLevel_{};
  std::array<int, 9> levelThisTick_{};
  std::array<bool, 9> levelAwaited_{};
  std::size_t tickStart_ = 0;
  std::array<long, 9> sounding_{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<double, 9> struckPitch_{};
};

struct PlayerRecord {
  std::vector<KeyOn> keyOns;
  std::vector<PitchSample> pitches;
};

PlayerRecord PlayerKeyOns(const std::string& path, double untilSeconds) {
  RecordingChip chip;
  CPlayer* player = CAdPlug::factory(path, &chip);
  if (player == nullptr) {
    ADD_FAILURE() << "no player takes " << path;
    return {};
  }
  while (chip.now < untilSeconds) {
    const double tick = 1.0 / player->getrefresh();
    chip.halfTick = tick / 2;
    chip.StartTick();
    player->update();  // past the song's end too: the preview decides where it ends
    chip.EndTick(tick);
    chip.now += tick;
  }
  for (int channel = 0; channel < 9; ++channel) chip.EndNote(channel);
  delete player;
  return {chip.keyOns, chip.pitches};
}

// A channel of the preview from a moment on: the pitch it sounds (its note, bent), or none.
struct PreviewPitch {
  double seconds;
  double pitch;  ///< below 0: no note sounds
};

// The preview's note-ons, timed by its own tempo changes, and where its track ends; with each
// channel's pitch from change to change.
std::vector<KeyOn> PreviewNoteOns(const std::string& midiPath, double& endSeconds,
                                  std::array<std::vector<PreviewPitch>, 16>& pitches) {
  std::array<int, 16> key;
  key.fill(-1);
  std::array<int, 16> bend;
  bend.fill(8192);
  std::array<int, 16> range;
  range.fill(2);
  std::array<int, 16> parameter;
  parameter.fill(-1);
  const auto pitchNow = [&](int c, double seconds) {
    const auto k = static_cast<std::size_t>(c);
    pitches[k].push_back(
        {seconds, key[k] < 0 ? -1.0 : key[k] + (bend[k] - 8192) * range[k] / 8192.0});
  };
  std::vector<KeyOn> notes;
  FILE* pipe = popen(("midicsv '" + midiPath + "'").c_str(), "r");
  if (pipe == nullptr) return notes;
  int ticksPerQuarter = 0;
  long lastTick = 0;
  double seconds = 0;
  double secondsPerTick = 0;
  std::array<long, 16> sounding;
  sounding.fill(-1);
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
    if (parts[2].rfind("Note_off_c", 0) == 0) {
      const int c = std::stoi(parts[3]) & 15;
      long& note = sounding[static_cast<std::size_t>(c)];
      if (note >= 0) notes[static_cast<std::size_t>(note)].endSeconds = seconds;
      note = -1;
      key[static_cast<std::size_t>(c)] = -1;
      pitchNow(c, seconds);
    }
    if (parts[2].rfind("Note_on_c", 0) == 0 && std::stoi(parts[5]) > 0) {
      const int c = std::stoi(parts[3]) & 15;
      sounding[static_cast<std::size_t>(c)] = static_cast<long>(notes.size());
      notes.push_back(
          {seconds, c, std::stoi(parts[4]), 0, 40 * std::log10(std::stoi(parts[5]) / 127.0)});
      key[static_cast<std::size_t>(c)] = std::stoi(parts[4]);
      pitchNow(c, seconds);
    }
    if (parts[2].rfind("Pitch_bend_c", 0) == 0) {
      const int c = std::stoi(parts[3]) & 15;
      bend[static_cast<std::size_t>(c)] = std::stoi(parts[4]);
      pitchNow(c, seconds);
    }
    if (parts[2].rfind("Control_c", 0) == 0) {
      // Registered parameter 0, the bend range: its semitones in data entry 6.
      const auto c = static_cast<std::size_t>(std::stoi(parts[3]) & 15);
      const int controller = std::stoi(parts[4]);
      const int value = std::stoi(parts[5]);
      if (controller == 101) parameter[c] = value == 0 ? 0 : -1;
      if (controller == 100 && value != 0) parameter[c] = -1;
      if (controller == 6 && parameter[c] == 0) range[c] = value;
    }
    if (parts[2].rfind("End_track", 0) == 0) endSeconds = seconds;
  }
  pclose(pipe);
  return notes;
}

// The previews are read back with midicsv; where CI asks for the reference players, a missing
// one fails the test instead of skipping it.
#define REQUIRE_MIDICSV()                                                                \
  if (std::system("command -v midicsv >/dev/null 2>&1") != 0) {                          \
    if (std::getenv("ADCONV_REQUIRE_PLAYERS") != nullptr) ADD_FAILURE() << "no midicsv"; \
    GTEST_SKIP() << "midicsv is not installed (.ci/run installs it)";                    \
  }

TEST(ReferencePlayers, EveryKeyOnOfARealSongIsAPreviewNoteOfItsPitchTimeLevelAndEnd) {
  REQUIRE_MIDICSV();
  const struct {
    const char* song;
    bool hsc;
    // Preview notes the player does not strike: notes struck again where a slide goes past the
    // widest bend range.
    int struckAgain;
    // The notes, of a thousand, whose level is within 3 dB of the chip's, as measured. Short,
    // not yet explained: TU_EBL, 60 notes the chip plays at their instrument's loaded level
    // where the preview puts a volume 50 steps down; CRYSTAL2, 221 notes, most of them played
    // 6 dB or more below the level the preview holds.
    int levelPerMille;
    // The notes, of a thousand, that end within half a tick of where the chip silences them.
    // Short: AN_CMTEC, 4 notes the player lets go in the tick it strikes them, which the preview
    // holds for their row.
    int endPerMille;
  } songs[] = {
      {"AN_CMTEC.AMD", false, 0, 1000, 997}, {"PRIAN.AMD", false, 0, 1000, 1000},
      {"SHORT.AMD", false, 0, 1000, 1000},   {"TU_BLESS.AMD", false, 34, 1000, 1000},
      {"TU_EBL.AMD", false, 0, 963, 1000},   {"CRYSTAL2.HSC", true, 0, 941, 1000},
      {"SMKEREM.HSC", true, 0, 1000, 1000},
  };
  // Over all the songs' notes: 13,206 of 13,487 (97.9%) at their level, 13,483 (99.97%) ending
  // in time; of the preview's 13,521 notes, 13,487 (99.75%) are the chip's key-ons, the others
  // TU_BLESS's slides struck again. The held notes' motion, 1,627 semitone-seconds (arpeggios
  // in SHORT, slides and glides in the AMD songs, slides in CRYSTAL2), is all followed, each
  // song's in full (without the bends, 17 semitone-seconds would be).
  double songMotion = 0;
  double songMotionFollowed = 0;
  int notes = 0;
  int notesAtTheirLevel = 0;
  int notesEndingInTime = 0;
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
    std::array<std::vector<PreviewPitch>, 16> previewPitches;
    std::vector<KeyOn> preview = PreviewNoteOns(dir / "song.mid", end, previewPitches);
    const PlayerRecord record = PlayerKeyOns(dir / s.song, end);
    const std::vector<KeyOn>& played = record.keyOns;
    ASSERT_FALSE(played.empty());
    // The held notes' motion, in semitone-seconds, and the part of it the preview follows: its
    // channel's pitch within a quarter tone of the chip's at the tick's middle.
    double motion = 0;
    double followed = 0;
    for (const PitchSample& sample : record.pitches) {
      if (sample.seconds >= end || sample.moved == 0) continue;
      motion += sample.moved * sample.tickSeconds;
      const auto& changes = previewPitches[static_cast<std::size_t>(sample.channel)];
      const auto after = std::upper_bound(
          changes.begin(), changes.end(), sample.seconds,
          [](double seconds, const PreviewPitch& change) { return seconds < change.seconds; });
      if (after == changes.begin()) continue;
      const double heard = std::prev(after)->pitch;
      if (heard >= 0 && std::abs(heard - sample.pitch) <= 0.5) {
        followed += sample.moved * sample.tickSeconds;
      }
    }
    EXPECT_GE(followed, 0.999 * motion)
        << followed << " of " << motion << " semitone-seconds of motion followed";
    songMotion += motion;
    songMotionFollowed += followed;
    int unmatched = 0;
    std::vector<std::pair<KeyOn, KeyOn>> pairs;  // each key-on and its preview note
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
      pairs.emplace_back(key, *match);
      preview.erase(match);
    }
    // What is left of the preview are notes struck again where a slide passes the bend range:
    // a note ends where the last of them that carries it on ends.
    const auto endOf = [&](const KeyOn& note) {
      double ends = note.endSeconds;
      for (auto again = preview.begin(); again != preview.end();) {
        again = std::find_if(preview.begin(), preview.end(), [&](const KeyOn& later) {
          return later.channel == note.channel && std::abs(later.seconds - ends) < 1e-9;
        });
        if (again != preview.end()) ends = again->endSeconds;
      }
      return ends;
    };
    const int matched = static_cast<int>(pairs.size());
    int atTheirLevel = 0;
    int endingInTime = 0;
    for (const auto& [key, note] : pairs) {
      if (std::abs(note.decibels - key.decibels) <= 3.0) ++atTheirLevel;
      const double chipEnd = key.endSeconds < 0 ? end : std::min(key.endSeconds, end);
      if (std::abs(endOf(note) - chipEnd) <= key.halfTick + 1e-9) ++endingInTime;
    }
    EXPECT_EQ(unmatched, 0);
    EXPECT_EQ(static_cast<int>(preview.size()), s.struckAgain)
        << "preview notes the player never strikes";
    EXPECT_GE(1000 * atTheirLevel, s.levelPerMille * matched)
        << atTheirLevel << " of " << matched << " notes within 3 dB of the chip's level";
    EXPECT_GE(1000 * endingInTime, s.endPerMille * matched)
        << endingInTime << " of " << matched << " notes ending within half a tick of the chip";
    notes += matched;
    notesAtTheirLevel += atTheirLevel;
    notesEndingInTime += endingInTime;
  }
  EXPECT_GE(100 * notesAtTheirLevel, 95 * notes)
      << notesAtTheirLevel << " of " << notes << " notes within 3 dB of the chip's level";
  EXPECT_GE(songMotionFollowed, 0.9 * songMotion);
  EXPECT_GE(1000 * notesEndingInTime, 995 * notes)
      << notesEndingInTime << " of " << notes << " notes ending within half a tick of the chip";
}

// A chip that keeps only its registers.
class RegisterChip final : public Copl {
 public:
  void write(int reg, int value) override {
    if (currChip == 0) registers[static_cast<std::size_t>(reg & 0xFF)] = value;
  }
  void init() override {}
  std::array<int, 256> registers{};
};

TEST(ReferencePlayers, EachAmdVolumeIsHeardAtThePlayersLevel) {
  REQUIRE_MIDICSV();
  // A note struck with each volume 0-63 on an instrument whose carrier is at level 10: the
  // player sets the carrier's level, and the preview's velocity must be the steps it lies below
  // 10 as synthesizers take velocity, 127 x 10^(-0.75 steps / 40). (The player's table ends at
  // 63: what it does with 64 and more is whatever lies past it; the preview plays them full.)
  constexpr int kOwnLevel = 10;
  TempDir dir;
  WriteBytes(dir / "piano.tab", "0, 0\r\n");
  RunOptions options;
  options.workingDirectory = dir.path();
  for (int volume = 0; volume < 64; ++volume) {
    SCOPED_TRACE(volume);
    modules::AmdModuleBuilder module(1);
    module.SetSongLength(1);
    module.SetInstrument(1, "x", {0x01, 0x10, 0xF0, 0x00, 0, 0x01, kOwnLevel, 0xF0, 0x00, 0, 0});
    module.SetCellBytes(0, 0, 0, static_cast<std::uint8_t>(volume), (1 << 4) | 4, (1 << 4) | 8);
    WriteBytes(dir / "song.amd", module.bytes());
    RegisterChip chip;
    CPlayer* player = CAdPlug::factory(dir / "song.amd", &chip);
    ASSERT_NE(player, nullptr);
    player->update();
    delete player;
    const int steps = (chip.registers[0x43] & 63) - kOwnLevel;
    const long expected = steps <= 0 ? 127 : std::lround(127 * std::pow(10.0, -0.75 * steps / 40));
    ASSERT_EQ(RunProgram(AdconvaPath(), {"--midi", "song.amd", "song.mid", "piano.tab"}, options)
                  .exitStatus,
              0);
    FILE* pipe = popen(("midicsv '" + (dir / "song.mid") + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    long velocity = -1;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
      const std::string text(line);
      const std::size_t at = text.find("Note_on_c, 0, ");
      if (at != std::string::npos && velocity < 0)
        velocity = std::stol(text.substr(text.rfind(',') + 1));
    }
    pclose(pipe);
    EXPECT_EQ(velocity, expected) << "the carrier at level " << (chip.registers[0x43] & 63);
  }
}

}  // namespace
