// The preview of both formats. The first byte picks the format (even AMD, odd HSC), the rest is
// a table and a module. Every song that converts plays to a file of the shape a format 0 file
// has (every event whole, no data byte above 127, the end of the track last, at the song's
// end), every note-on of velocity 1-127 ends with a note-off of its own, every expression
// (controller 11) is back at 127 before its channel's next note and never on the drum channel,
// every bend is on a channel whose range (2, 12 or 24 semitones) was set at the song's start,
// never on the drum channel, and back at the centre before its channel's next note, and the
// file stays within a bound of the song's orders, so a song that loops stays bounded.

#include <array>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include "adconva/amd_import.h"
#include "adconvh/hsc_import.h"
#include "fuzz/fuzz_input.h"
#include "trackconv/midi_file.h"
#include "trackconv/midi_writer.h"
#include "trackconv/table_reader.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// Each row of each order plays at most nine notes, each with a note-on, a note-off and a
// program change of at most eight bytes each; the texts and tempos add a little per order.
// Every tick of a row (31 at most, in either format) moves each channel's pitch at most once:
// a bend, or a note struck again, of at most 16 bytes.
constexpr std::size_t kMostTicksPerRow = 31;
constexpr std::size_t kMostBytesPerOrder = 64 * 9 * 3 * 8 + 64 * 8 + 64 * kMostTicksPerRow * 9 * 16;
constexpr std::size_t kMostBytesBesideTheOrders = 4096;

// The channel messages of a preview the checker has taken as whole, walked again: each
// note-on's own note-off, and the track's end tick.
void CheckNotes(std::span<const std::uint8_t> file, std::uint32_t endTick) {
  std::size_t at = 22;
  std::uint32_t tick = 0;
  std::uint8_t running = 0;
  std::map<std::pair<int, int>, int> sounding;  // (channel, key) -> notes struck, not ended
  std::array<int, 16> expression;
  expression.fill(127);
  std::array<int, 16> bend;
  bend.fill(8192);
  std::array<int, 16> range{};
  std::array<int, 16> parameter;  // the registered parameter chosen: 101's value x 128 + 100's
  parameter.fill(-1);
  std::uint32_t lastTick = 0;
  while (at < file.size()) {
    std::uint32_t delta = 0;
    while (file[at] & 0x80) delta = (delta << 7) | (file[at++] & 0x7F);
    delta = (delta << 7) | file[at++];
    tick += delta;
    lastTick = tick;
    if (file[at] == 0xFF) {
      at += 2;
      std::uint32_t length = 0;
      while (file[at] & 0x80) length = (length << 7) | (file[at++] & 0x7F);
      length = (length << 7) | file[at++];
      at += length;
      running = 0;
      continue;
    }
    if (file[at] & 0x80) running = file[at++];
    const int kind = running >> 4;
    const int channel = running & 15;
    if (kind == 0xC) {
      ++at;
      continue;
    }
    const int key = file[at];
    const int velocity = file[at + 1];
    at += 2;
    const auto c = static_cast<std::size_t>(channel);
    if (kind == 0xB && key != 11) {
      // The bend range, set at the start: parameter 0's data entry, then the null parameter.
      Check(tick == 0 && channel != 9);
      if (key == 101) parameter[c] = velocity * 128 + (parameter[c] & 127);
      if (key == 100) parameter[c] = (parameter[c] & ~127) + velocity;
      if (key == 6) {
        Check(parameter[c] == 0 && (velocity == 2 || velocity == 12 || velocity == 24));
        range[c] = velocity;
      }
      if (key == 38) Check(parameter[c] == 0 && velocity == 0);
      Check(key == 101 || key == 100 || key == 6 || key == 38);
    } else if (kind == 0xB) {
      Check(channel != 9 && velocity >= 1);  // expression, never on the drums
      expression[c] = velocity;
    } else if (kind == 0xE) {
      Check(channel != 9 && range[c] != 0 && parameter[c] == 127 * 128 + 127);
      bend[c] = key | (velocity << 7);
    } else if (kind == 0x9) {
      Check(velocity >= 1 && velocity <= 127);
      // A struck note is heard at its own velocity and pitch: the expression is back at full
      // and the bend at the centre.
      Check(expression[c] == 127 && bend[c] == 8192);
      ++sounding[{channel, key}];
    } else if (kind == 0x8) {
      Check(sounding[{channel, key}]-- > 0);
    }
  }
  for (const auto& [note, count] : sounding) Check(count == 0);
  Check(lastTick == endTick);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool hsc = (data[0] & 1) != 0;
  const fuzzing::TableAndModule input = fuzzing::SplitInput(data + 1, size - 1);
  // Kept from one input to the next, as a batch's worker keeps them from song to song.
  static trackconv::FormatImporter* const importers[] = {
      adconva::kProfile.makeImporter().release(), adconvh::kProfile.makeImporter().release()};
  static trackconv::Workspace* const workspace = new trackconv::Workspace();
  workspace->Reset();
  try {
    trackconv::MemorySource table(input.table);
    trackconv::ReadTableNumbers(table, workspace->instruments.entries,
                                trackconv::PlainFieldShortcut::kTake, nullptr,
                                workspace->instruments.moves);
    trackconv::MemorySource module(input.module);
    importers[hsc ? 1 : 0]->ReadSong(module, *workspace);
  } catch (const trackconv::FatalError&) {
    return 0;
  }
  const trackconv::SongTimeline timeline =
      trackconv::PlaySong(workspace->song.play, workspace->song.grid);
  // The preview of the timeline just played, as MidiPreviewOf writes it, without playing the
  // song a second time.
  const trackconv::FileImage preview =
      trackconv::BuildMidiPreview(timeline, workspace->song.play.title);
  Check(trackconv::WhatIsWrongWithMidiFile(preview.bytes).empty());
  Check(preview.isOfItsKind(std::span(preview.bytes).first(40)));
  CheckNotes(preview.bytes, timeline.endTick);
  Check(preview.bytes.size() <= kMostBytesBesideTheOrders + workspace->song.play.title.size() +
                                    workspace->song.play.orders.size() * kMostBytesPerOrder);
  return 0;
}
