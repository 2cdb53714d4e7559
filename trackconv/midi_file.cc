/*
 * Walks a MIDI file's bytes from front to back and returns the first fault it meets as a short
 * phrase. Fixed offsets settle the header and the track's tag and length; a Reader then takes the
 * track event by event. A read past the end yields 0 and lowers a flag that stays down, so the
 * loop can ask once per event whether it was whole.
 */
#include "trackconv/midi_file.h"

#include <array>
#include <cstddef>

namespace trackconv {
namespace {

// Only the first 12 bytes are compared; the last two, the ticks to a quarter note, may hold
// anything.
constexpr std::array<std::uint8_t, 14> kFormat0Header{'M', 'T', 'h', 'd', 0, 0, 0,
                                                      6,   0,   0,   0,   1, 0, 0};
constexpr std::size_t kTrackStart = kFormat0Header.size() + 8;

// Reads bytes in order; `ok` falls to false at the first read past the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool AtEnd() const { return at_ >= bytes_.size(); }
  std::uint8_t Next() {
    if (at_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return bytes_[at_++];
  }
  std::uint8_t Peek() const { return at_ < bytes_.size() ? bytes_[at_] : 0; }
  // A variable-length quantity of at most four bytes.
  std::uint32_t Quantity() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t byte = Next();
      // Seven bits a byte, highest first: 0x81 0x00 gives (1 << 7) | 0 = 128.
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) return value;
    }
    // A fourth byte with bit 7 still set fails the read, though bytes may remain.
    ok_ = false;
    return value;
  }
  bool ok() const { return ok_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// How many data bytes a channel message of this status carries.
int DataBytes(std::uint8_t status) {
  const int kind = status >> 4;
  return kind == 0xC || kind == 0xD ? 1 : 2;
}

}  // namespace

std::string WhatIsWrongWithMidiFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTrackStart) return "shorter than its two chunks' headers";
  for (std::size_t i = 0; i < 12; ++i) {
    if (bytes[i] != kFormat0Header[i]) return "not the header of a format 0 file of one track";
  }
  if (bytes[14] != 'M' || bytes[15] != 'T' || bytes[16] != 'r' || bytes[17] != 'k') {
    return "no track chunk after the header";
  }
  const std::uint32_t length = (std::uint32_t{bytes[18]} << 24) | (std::uint32_t{bytes[19]} << 16) |
                               (std::uint32_t{bytes[20]} << 8) | bytes[21];
  // The size test at the top keeps this subtraction from wrapping below zero.
  if (length != bytes.size() - kTrackStart) return "the track's length is not the rest of the file";
  Reader track(bytes.subspan(kTrackStart));
  std::uint8_t running = 0;
  bool ended = false;
  while (!track.AtEnd()) {
    if (ended) return "events after the end of the track";
    track.Quantity();
    std::uint8_t status = track.Peek();
    if (status == 0xFF) {
      track.Next();
      const std::uint8_t type = track.Next();
      if (type > 0x7F) return "a meta event's type above 127";
      const std::uint32_t size = track.Quantity();
      // Without the ok() test, a size near 2^28 in a short file would go on looping after the
      // bytes ran out.
      for (std::uint32_t i = 0; i < size && track.ok(); ++i) track.Next();
      ended = type == 0x2F;
      if (ended && size != 0) return "an end of track with data";
      running = 0;  // a meta event ends running status
    } else if (status == 0xF0 || status == 0xF7) {
      return "a system exclusive event";
    } else {
      // A byte below 0x80 stays unread here: it is the first data byte of a message under the
      // running status.
      if (status >= 0x80) {
        track.Next();
        running = status;
      } else if (running == 0) {
        return "a data byte without a status";
      }
      for (int i = 0; i < DataBytes(running); ++i) {
        if (track.Next() > 0x7F) return "a data byte above 127";
      }
    }
    if (!track.ok()) return "an event cut off by the file's end";
  }
  if (!ended) return "no end of track";
  return {};
}

}  // namespace trackconv
