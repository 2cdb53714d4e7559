#include "trackconv/midi_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "trackconv/chip_pitch.h"
#include "trackconv/fatal.h"
#include "trackconv/file_marks.h"
#include "trackconv/general_midi.h"
#include "trackconv/midi_file.h"

namespace trackconv {
namespace {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kExpression = 11;  // the controller that scales a channel's level
constexpr std::uint8_t kFullExpression = 127;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kPitchBend = 0xE0;
constexpr int kBendCentre = 8192;  // of 0-16383: the note's own pitch
constexpr int kHighestBend = 16383;
// A channel's bend range is set with registered parameter 0 (its semitones in the data entry's
// high byte, cents in its low), then the null parameter, so that no later data entry moves it.
constexpr std::uint8_t kParameterHigh = 101;
constexpr std::uint8_t kParameterLow = 100;
constexpr std::uint8_t kDataEntryHigh = 6;
constexpr std::uint8_t kDataEntryLow = 38;
constexpr std::uint8_t kNullParameter = 127;
// The ranges a channel's bends are set to, the smallest that holds its motion; the widest
// most synthesizers follow is 24 semitones.
constexpr std::array<int, 3> kBendRanges{2, 12, 24};
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaSequencerSpecific = 0x7F;
constexpr std::uint8_t kReleaseVelocity = 64;
constexpr std::uint64_t kMicrosecondsInTenSeconds = 10'000'000;
constexpr std::uint8_t kFirstPercussionPatch = 128;

// A variable-length quantity: seven bits a byte, most significant first, bit 7 set on every
// byte but the last.
void AppendQuantity(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Five groups of seven bits have room for all 32 bits of the value. 200 gives the groups 0x48
  // and 1, written as 0x81 0x48.
  std::array<std::uint8_t, 5> groups{};
  std::size_t count = 0;
  // Runs at least once, so that zero still takes one byte.
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

// Writes the low bytes of the value, highest first: 91 in two bytes is 0x00 0x5B.
void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// One event of the track: a channel message (its status byte and data bytes), or a meta event
// (status FF, its type and its data).
struct MidiEvent {
  std::uint32_t tick = 0;
  std::uint8_t status = 0;
  std::uint8_t type = 0;
  std::string data;
};

// The events in order, each after the time since the one before it. A channel message of the
// same status as the one before leaves its status out (running status); a meta event ends that.
std::vector<std::uint8_t> EncodeTrack(const std::vector<MidiEvent>& events) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t now = 0;
  std::uint8_t running = 0;
  for (const MidiEvent& event : events) {
    AppendQuantity(bytes, event.tick - now);
    now = event.tick;
    if (event.status == kMeta) {
      bytes.push_back(kMeta);
      bytes.push_back(event.type);
      AppendQuantity(bytes, static_cast<std::uint32_t>(event.data.size()));
      running = 0;
    } else if (event.status != running) {
      bytes.push_back(event.status);
      running = event.status;
    }
    bytes.insert(bytes.end(), event.data.begin(), event.data.end());
  }
  return bytes;
}

// Microseconds per quarter note of kMidiTicksPerQuarter ticks, to the nearest.
std::string TempoBytes(std::uint16_t ticksPerTenSeconds) {
  const std::uint64_t perQuarter = kMidiTicksPerQuarter * kMicrosecondsInTenSeconds;
  // Adding half the divisor rounds to the nearest; the rate must not be zero. A rate of 500 gives
  // 910,000,000 / 500 = 1,820,000, the bytes 0x1B 0xC5 0x60.
  const auto tempo =
      static_cast<std::uint32_t>((perQuarter + ticksPerTenSeconds / 2) / ticksPerTenSeconds);
  return {static_cast<char>(tempo >> 16), static_cast<char>(tempo >> 8), static_cast<char>(tempo)};
}

std::string ChannelPatchWords(std::uint8_t patch) {
  if (patch >= kFirstPercussionPatch) {
    return std::to_string(patch) + " percussion key " +
           std::to_string(patch - kFirstPercussionPatch);
  }
  return std::to_string(patch) + " " + std::string(GeneralMidiName(patch));
}

// "Channel 2: 33 Electric Bass (finger), 166 percussion key 38" for each channel with notes,
// its patches in the order they first play.
std::vector<std::string> ChannelTexts(const SongTimeline& timeline) {
  std::array<std::vector<std::uint8_t>, kSourceChannels> patches;
  for (const ChannelEvent& event : timeline.events) {
    if (event.cell.note == PlayedCell::kRelease || event.cell.note == PlayedCell::kNothing)
      continue;
    auto& seen = patches[event.channel];
    if (std::find(seen.begin(), seen.end(), event.patch) == seen.end()) seen.push_back(event.patch);
  }
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < patches.size(); ++k) {
    if (patches[k].empty()) continue;
    std::string text = "Channel " + std::to_string(k + 1) + ":";
    for (std::size_t i = 0; i < patches[k].size(); ++i) {
      text += (i == 0 ? " " : ", ") + ChannelPatchWords(patches[k][i]);
    }
    texts.push_back(text);
  }
  return texts;
}

// The bend range of each MIDI channel 0-8 that plays its source channel's notes (0 for one
// that plays none): the smallest of kBendRanges that holds every move of a note from its struck
// pitch, the widest where one goes further.
std::array<int, kSourceChannels> BendRanges(const SongTimeline& timeline) {
  std::array<int, kSourceChannels> ranges{};
  std::array<int, kSourceChannels> widest{};
  std::array<bool, kSourceChannels> melodic{};  // whether the note sounding is on its channel
  for (const ChannelEvent& event : timeline.events) {
    const std::size_t k = event.channel;
    if (event.IsPitchChange()) {
      if (melodic[k]) widest[k] = std::max(widest[k], std::abs(static_cast<int>(event.moved)));
    } else if (event.cell.note == PlayedCell::kRelease) {
      melodic[k] = false;
    } else if (event.cell.note != PlayedCell::kNothing) {
      melodic[k] = event.patch < kFirstPercussionPatch;
      if (melodic[k]) ranges[k] = kBendRanges.front();
    }
  }
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    if (ranges[k] == 0) continue;
    const auto holds = std::find_if(kBendRanges.begin(), kBendRanges.end(), [&](int range) {
      return widest[k] <= range * kFineStepsPerSemitone;
    });
    ranges[k] = holds == kBendRanges.end() ? kBendRanges.back() : *holds;
  }
  return ranges;
}

// The bend that moves a note `moved` fine steps in a range of `range` semitones.
int BendValue(int moved, int range) {
  const int steps = range * kFineStepsPerSemitone;
  const int offset = (moved * kBendCentre + (moved < 0 ? -steps / 2 : steps / 2)) / steps;
  return std::clamp(kBendCentre + offset, 0, kHighestBend);
}

}  // namespace

namespace {

// The timeline as the track's events: the mark, the title, the channels' texts and their bend
// ranges, then tick by tick the tempo, the notes that end (every channel's before any new one
// begins, so that a drum struck again on the shared drum channel is not cut by its own end),
// the programs, the notes that begin and the bends; last, the notes still sounding end with the
// song, and the track.
std::vector<MidiEvent> PreviewEvents(const SongTimeline& timeline, const std::string& title) {
  std::vector<MidiEvent> events;
  const auto meta = [&](std::uint32_t tick, std::uint8_t type, std::string data) {
    events.push_back({tick, kMeta, type, std::move(data)});
  };
  const auto channel = [&](std::uint32_t tick, std::uint8_t status, std::uint8_t midiChannel,
                           std::initializer_list<std::uint8_t> data) {
    events.push_back({tick, static_cast<std::uint8_t>(status | midiChannel), 0,
                      std::string(data.begin(), data.end())});
  };
  // First, the mark that tells a preview from a MIDI file of the user's own.
  meta(0, kMetaSequencerSpecific,
       std::string(kPreviewMarkEvent.begin() + 4, kPreviewMarkEvent.end()));
  if (!title.empty()) meta(0, kMetaTrackName, title);
  for (const std::string& text : ChannelTexts(timeline)) meta(0, kMetaText, text);
  const std::array<int, kSourceChannels> ranges = BendRanges(timeline);
  for (std::uint8_t k = 0; k < kSourceChannels; ++k) {
    if (ranges[k] == 0) continue;
    channel(0, kControlChange, k, {kParameterHigh, 0});
    channel(0, kControlChange, k, {kParameterLow, 0});
    channel(0, kControlChange, k, {kDataEntryHigh, static_cast<std::uint8_t>(ranges[k])});
    channel(0, kControlChange, k, {kDataEntryLow, 0});
    channel(0, kControlChange, k, {kParameterHigh, kNullParameter});
    channel(0, kControlChange, k, {kParameterLow, kNullParameter});
  }

  // The note each source channel sounds (its MIDI channel and key, and the semitones it has
  // been struck again away from its first key), and each MIDI channel's program.
  struct Sounding {
    std::uint8_t channel;
    std::uint8_t key;
    std::uint8_t velocity;
    int struckAgainBy = 0;
  };
  std::array<std::optional<Sounding>, kSourceChannels> sounding;
  std::array<std::optional<std::uint8_t>, kSourceChannels> program;
  // Each melodic channel's expression: a held note's level changed, until its next note.
  std::array<std::uint8_t, kSourceChannels> expression;
  expression.fill(kFullExpression);
  const auto express = [&](std::uint32_t tick, std::size_t k, std::uint8_t value) {
    if (expression[k] == value) return;
    channel(tick, kControlChange, static_cast<std::uint8_t>(k), {kExpression, value});
    expression[k] = value;
  };
  // Each melodic channel's bend.
  std::array<int, kSourceChannels> bend;
  bend.fill(kBendCentre);
  const auto bendTo = [&](std::uint32_t tick, std::size_t k, int value) {
    if (bend[k] == value) return;
    channel(tick, kPitchBend, static_cast<std::uint8_t>(k),
            {static_cast<std::uint8_t>(value & 0x7F), static_cast<std::uint8_t>(value >> 7)});
    bend[k] = value;
  };
  const auto release = [&](std::uint32_t tick, std::size_t k) {
    if (!sounding[k]) return;
    channel(tick, kNoteOff, sounding[k]->channel, {sounding[k]->key, kReleaseVelocity});
    sounding[k].reset();
  };
  // A melodic note's move from its key, where it goes past the channel's range: the note, to be
  // struck again at the key nearest its pitch.
  const auto pastTheRange = [&](const ChannelEvent& event) -> std::optional<Sounding> {
    const std::size_t k = event.channel;
    if (!sounding[k] || sounding[k]->channel == kPercussionChannel) return std::nullopt;
    const int moved = event.moved - sounding[k]->struckAgainBy * kFineStepsPerSemitone;
    if (std::abs(moved) <= ranges[k] * kFineStepsPerSemitone) return std::nullopt;
    const int half = kFineStepsPerSemitone / 2;
    const int semitones = (moved + (moved < 0 ? -half : half)) / kFineStepsPerSemitone;
    Sounding again = *sounding[k];
    const int key = std::clamp(again.key + semitones, 0, 127);
    // At the end of the keys the note stays, bent as far as the range goes.
    if (key == again.key) return std::nullopt;
    again.struckAgainBy += key - again.key;
    again.key = static_cast<std::uint8_t>(key);
    return again;
  };
  auto rate = timeline.rates.begin();
  const auto tempoChangesUpTo = [&](std::uint32_t tick) {
    for (; rate != timeline.rates.end() && rate->tick <= tick; ++rate) {
      meta(rate->tick, kMetaTempo, TempoBytes(rate->ticksPerTenSeconds));
    }
  };
  std::array<std::optional<Sounding>, kSourceChannels> struckAgain;
  for (auto tickStart = timeline.events.begin(); tickStart != timeline.events.end();) {
    const std::uint32_t tick = tickStart->tick;
    auto tickEnd = tickStart;
    while (tickEnd != timeline.events.end() && tickEnd->tick == tick) ++tickEnd;
    tempoChangesUpTo(tick);
    for (auto event = tickStart; event != tickEnd; ++event) {
      if (event->IsPitchChange()) {
        struckAgain[event->channel] = pastTheRange(*event);
        if (struckAgain[event->channel]) release(tick, event->channel);
      } else if (event->cell.note != PlayedCell::kNothing) {
        release(tick, event->channel);
      }
    }
    for (auto event = tickStart; event != tickEnd; ++event) {
      const std::size_t k = event->channel;
      if (event->IsPitchChange()) {
        if (struckAgain[k]) {
          // Struck again at the key nearest the chip's pitch, from the key's own pitch.
          sounding[k] = struckAgain[k];
          struckAgain[k].reset();
          bendTo(tick, k, kBendCentre);
          channel(tick, kNoteOn, sounding[k]->channel, {sounding[k]->key, sounding[k]->velocity});
        } else if (sounding[k] && sounding[k]->channel != kPercussionChannel) {
          const int moved = event->moved - sounding[k]->struckAgainBy * kFineStepsPerSemitone;
          bendTo(tick, k, BendValue(moved, ranges[k]));
        }
        continue;
      }
      if (event->cell.note == PlayedCell::kNothing) {
        // A level for the note the channel holds, as a share of the level it was struck at; on
        // the drum channel, which several channels share, none is sent.
        if (sounding[k] && sounding[k]->channel != kPercussionChannel) {
          const int value = (kFullExpression * event->cell.level + sounding[k]->velocity / 2) /
                            sounding[k]->velocity;
          express(tick, k, static_cast<std::uint8_t>(std::clamp(value, 1, 127)));
        }
        continue;
      }
      if (event->cell.note == PlayedCell::kRelease) continue;
      const std::uint8_t velocity =
          event->cell.velocity != 0 ? event->cell.velocity : kInstrumentLevelVelocity;
      if (event->patch >= kFirstPercussionPatch) {
        // The drum the patch names, whatever key the cell plays.
        sounding[k] =
            Sounding{kPercussionChannel,
                     static_cast<std::uint8_t>(event->patch - kFirstPercussionPatch), velocity};
      } else {
        if (program[k] != event->patch) {
          channel(tick, kProgramChange, static_cast<std::uint8_t>(k), {event->patch});
          program[k] = event->patch;
        }
        // A struck note is heard at its own velocity and pitch: the expression back at full
        // and the bend at the centre first.
        express(tick, k, kFullExpression);
        bendTo(tick, k, kBendCentre);
        sounding[k] = Sounding{static_cast<std::uint8_t>(k), event->cell.note, velocity};
      }
      channel(tick, kNoteOn, sounding[k]->channel, {sounding[k]->key, velocity});
    }
    tickStart = tickEnd;
  }
  tempoChangesUpTo(timeline.endTick);
  for (std::size_t k = 0; k < sounding.size(); ++k) release(timeline.endTick, k);
  meta(timeline.endTick, kMetaEndOfTrack, {});
  return events;
}

}  // namespace

FileImage BuildMidiPreview(const SongTimeline& timeline, const std::string& title) {
  const std::vector<std::uint8_t> track = EncodeTrack(PreviewEvents(timeline, title));
  FileImage file{{}, IsAPreview};
  std::vector<std::uint8_t>& out = file.bytes;
  // The header: its length (6), format 0 (one track), one track, the ticks to a quarter note.
  static_assert(kPreviewHeader[12] == 0 && kPreviewHeader[13] == kMidiTicksPerQuarter);
  out.assign(kPreviewHeader.begin(), kPreviewHeader.end());
  for (const char c : std::string_view("MTrk")) out.push_back(static_cast<std::uint8_t>(c));
  AppendBigEndian(out, static_cast<std::uint32_t>(track.size()), 4);
  out.insert(out.end(), track.begin(), track.end());
  // Held against the file's shape before it is handed on: a preview no player can read is
  // never saved.
  if (!WhatIsWrongWithMidiFile(out).empty()) RaiseFatalError(kUnprintableError);
  return file;
}

FileImage MidiPreviewOf(const Song& song) {
  return BuildMidiPreview(PlaySong(song.play, song.grid), song.play.title);
}

}  // namespace trackconv
