#include "trackconv/table_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace trackconv {
namespace {

FmOperator Op(std::uint8_t character, std::uint8_t attackDecay, std::uint8_t sustainRelease,
              std::uint8_t level = 0) {
  return FmOperator{character, level, attackDecay, sustainRelease, 0};
}

// Sounds by their registers: a quiet modulator under a carrier of multiple 1 unless said.
const FmOperator kQuiet = Op(0x01, 0xFF, 0x0F, 63);
const FmInstrument kShortFm{kQuiet, Op(0x01, 0xFF, 0xE4), 0x00};
const FmInstrument kShortNoisy{Op(0x21, 0xF0, 0x0F, 15), Op(0x01, 0xFF, 0xE4), 0x0C};
const FmInstrument kHeldOctaveUp{kQuiet, Op(0x22, 0xFF, 0x4F), 0x00};
const FmInstrument kHeldAtTheNote{kQuiet, Op(0x21, 0xFF, 0x4F), 0x00};
const FmInstrument kSilent{kQuiet, Op(0x01, 0x0F, 0x00), 0x00};

TEST(StartingTable, EveryEntryUpToTheHighestListedAndCommentsWithoutSeparators) {
  // Only entry 0 listed: one line. A name's blank, comma and control byte are no part of a
  // comment; "!" (the first printable byte after the blank) and "~" (the last) are.
  InstrumentSurvey survey;
  survey.names[0] = "A!b,c~\x7F";
  survey.uses[0] = EntryUse::kBeforeAnyInstrument;
  survey.channels[0] = 1;
  EXPECT_EQ(StartingTable(survey), "0'A!b.c~.-before-any-instrument-ch1\r\n");
}

TEST(StartingTable, DrumsGetPercussionEntriesAndMelodicEntriesTheirRegister) {
  const struct {
    const char* name;
    FmInstrument sound;
    std::uint8_t lowest, highest;
    const char* line;
  } entries[] = {
      {"", kShortNoisy, 40, 50, "166'drum-guess-short-noisy-ch1"},  // in the middle: a snare
      {"", kShortNoisy, 60, 72, "170'drum-guess-short-noisy-ch1"},  // high: a closed hi-hat
      {"", kShortNoisy, 50, 59, "166'drum-guess-short-noisy-ch1"},  // up to key 59: a snare
      {"", kShortNoisy, 50, 60, "170'drum-guess-short-noisy-ch1"},  // key 60 on: a hi-hat
      {"", kShortFm, 30, 30, "164'drum-guess-short-FM-ch1"},        // one low key: a bass drum
      {"", kShortFm, 60, 60, "173'drum-guess-short-FM-ch1"},        // one higher key: a tom
      {"", kShortFm, 48, 48, "164'drum-guess-short-FM-ch1"},        // key 48: a bass drum still
      {"", kShortFm, 49, 49, "173'drum-guess-short-FM-ch1"},        // key 49: a tom
      {"Snare", kHeldAtTheNote, 40, 52, "166'Snare-held-FM-ch1"},   // named: its drum
      {"Perc 2", kShortFm, 30, 40, "164'Perc-2-short-FM-ch1"},      // a drum, by its sound
      {"Bass", kHeldOctaveUp, 20, 30, "33+12'Bass-held-FM-sounds-+12-ch1"},
      {"", kHeldOctaveUp, 20, 30, "33+12'held-FM-sounds-+12-ch1"},  // low: a bass
      {"Flute", kShortNoisy, 60, 72, "73'Flute-short-noisy-ch1"},   // a melodic name wins
      {"", kHeldAtTheNote, 50, 70, "0'held-FM-ch1"},
      {"", kSilent, 50, 70, "0'silent-FM-ch1"},
  };
  InstrumentSurvey survey;
  for (std::size_t k = 0; k < std::size(entries); ++k) {
    survey.names[k] = entries[k].name;
    survey.sounds[k] = entries[k].sound;
    survey.records[k] = {1};
    survey.notes[k] = 3;
    survey.uses[k] = EntryUse::kNotes;
    survey.channels[k] = 1;
    survey.lowestKey[k] = entries[k].lowest;
    survey.highestKey[k] = entries[k].highest;
  }
  std::string expected;
  for (const auto& entry : entries) expected += std::string(entry.line) + "\r\n";
  EXPECT_EQ(StartingTable(survey), expected);
}

}  // namespace
}  // namespace trackconv
