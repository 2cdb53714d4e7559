/*
 * Holds the MIDI file check to its exact phrases, with a table of small files built in memory. A
 * helper wraps a string of events in a header and track chunk, so that a row spells out just its
 * events; two rows take such a file and overwrite one byte of it. The check returns at the first
 * fault, so a row's bytes must pass every test that comes before the one it aims at.
 */
#include "trackconv/midi_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trackconv {
namespace {

// A format 0 file of one track holding `events`, its track length as given or, where none is,
// the events' own.
std::vector<std::uint8_t> Format0File(const std::string& events, long length = -1) {
  // The explicit 14 keeps the zero bytes; without it the string would stop after MThd.
  const std::string header("MThd\0\0\0\6\0\0\0\1\0\x5B", 14);
  // Any negative length stands for the events' own size; a row can also state a false one, as 5
  // for the four bytes of kEnd.
  const auto size =
      static_cast<std::uint32_t>(length < 0 ? static_cast<long>(events.size()) : length);
  std::string bytes = header + "MTrk";
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((size >> shift) & 0xFF);
  bytes += events;
  return {bytes.begin(), bytes.end()};
}

// Delta time 0, then meta event 2F with a size of 0.
const std::string kEnd("\0\xFF\x2F\0", 4);

TEST(MidiFileCheck, FindsWhatAPreviewMustNotHold) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* fault;  // empty: a sound file
  } cases[] = {
      {"notes in running status", Format0File(std::string("\0\x90\x3C\x64\x06\x3C\0", 7) + kEnd),
       ""},
      {"a program change's one data byte",
       Format0File(std::string("\0\xC0\x21\0\x90\x3C\x64", 7) + kEnd), ""},
      {"a meta event of text", Format0File(std::string("\0\xFF\x01\x02hi", 6) + kEnd), ""},
      {"too short", std::vector<std::uint8_t>(21, 0), "shorter than its two chunks' headers"},
      {"two tracks",
       [] {
         auto bytes = Format0File(kEnd);
         // The low byte of the track count, the last of the 12 header bytes compared.
         bytes[11] = 2;
         return bytes;
       }(),
       "not the header of a format 0 file of one track"},
      {"no track chunk",
       [] {
         auto bytes = Format0File(kEnd);
         // Offset 14 is the first byte after the header, where the tag MTrk starts.
         bytes[14] = 'X';
         return bytes;
       }(),
       "no track chunk after the header"},
      {"a track length too long", Format0File(kEnd, 5),
       "the track's length is not the rest of the file"},
      {"events after the end", Format0File(kEnd + std::string("\0\x90\x3C\x64", 4)),
       "events after the end of the track"},
      {"a meta type above 127", Format0File(std::string("\0\xFF\x80\0", 4) + kEnd),
       "a meta event's type above 127"},
      {"an end of track with data", Format0File(std::string("\0\xFF\x2F\x01\0", 5)),
       "an end of track with data"},
      {"system exclusive", Format0File(std::string("\0\xF0\x01\xF7", 4) + kEnd),
       "a system exclusive event"},
      // A meta event ends running status: the note after it has none.
      {"running status across a meta event",
       Format0File(std::string("\0\x90\x3C\x64\0\xFF\x01\0\0\x3C\0", 11) + kEnd),
       "a data byte without a status"},
      {"a data byte first", Format0File(std::string("\0\x3C\x64", 3) + kEnd),
       "a data byte without a status"},
      {"a data byte above 127", Format0File(std::string("\0\x90\x3C\x90", 4) + kEnd),
       "a data byte above 127"},
      {"a note cut off", Format0File(std::string("\0\x90\x3C", 3)),
       "an event cut off by the file's end"},
      {"no end of track", Format0File(std::string("\0\x90\x3C\x64", 4)), "no end of track"},
      // A quantity has four bytes at most: a fifth is not read as one of its own.
      {"a delta time of five bytes", Format0File(std::string("\x81\x80\x80\x80\xFF\x2F\0", 7)),
       "an event cut off by the file's end"},
  };
  // The returned string is compared with the phrase by content, and `what` names the row when one
  // fails.
  for (const auto& c : cases) EXPECT_EQ(WhatIsWrongWithMidiFile(c.bytes), c.fault) << c.what;
}

}  // namespace
}  // namespace trackconv
