/*
 * Keeps one survey entry's running totals. A note outranks cells without notes: once one is
 * counted, CountCell leaves the entry alone.
 */
#include "trackconv/instrument_survey.h"

namespace trackconv {

void CountNote(InstrumentSurvey& survey, std::size_t entry, int channel, std::uint8_t key) {
  // A count of 0 means no key is stored yet, so the count must rise after both tests.
  if (survey.notes[entry] == 0 || key < survey.lowestKey[entry]) survey.lowestKey[entry] = key;
  if (survey.notes[entry] == 0 || key > survey.highestKey[entry]) survey.highestKey[entry] = key;
  ++survey.notes[entry];
  // The first note drops the channels gathered from cells without notes.
  if (survey.uses[entry] != EntryUse::kNotes) survey.channels[entry] = 0;
  survey.uses[entry] = EntryUse::kNotes;
  survey.channels[entry] = static_cast<std::uint16_t>(survey.channels[entry] | (1u << channel));
}

void CountCell(InstrumentSurvey& survey, std::size_t entry, int channel, EntryUse why) {
  if (survey.uses[entry] == EntryUse::kNotes) return;
  if (survey.uses[entry] == EntryUse::kUnused) survey.uses[entry] = why;
  // The channels whose cells take it, until a note plays it.
  survey.channels[entry] = static_cast<std::uint16_t>(survey.channels[entry] | (1u << channel));
}

}  // namespace trackconv
