/*
 * Turns a survey's channel bits, entry uses and sounds into short words for display, keeping no
 * state between calls.
 */
#include "trackconv/survey_words.h"

#include "trackconv/song.h"

namespace trackconv {

std::string ChannelList(std::uint16_t channels) {
  // The range check comes before the shift because the run tests below ask for channels -1 and 9,
  // and a negative shift is undefined.
  const auto has = [&](int c) { return c >= 0 && c < kSourceChannels && (channels >> c & 1u); };
  std::string list;
  std::string digits;
  for (int c = 0; c < kSourceChannels; ++c) {
    if (!has(c)) continue;
    digits += static_cast<char>('1' + c);
    if (has(c + 1)) continue;  // the run goes on
    // Here c ends a run, so walking back finds its start: bits 3 to 5 give first 3 and c 5,
    // written "4-6".
    int first = c;
    while (has(first - 1)) --first;
    if (!list.empty()) list += ',';
    if (c - first >= 2) {
      list += std::to_string(first + 1) + "-" + std::to_string(c + 1);
    } else {
      for (int d = first; d <= c; ++d) {
        if (d != first) list += ',';
        list += std::to_string(d + 1);
      }
    }
  }
  // The digits always fit: nine channels give at most nine characters.
  return list.size() <= kChannelListWidth ? list : digits;
}

bool Listed(const InstrumentSurvey& survey, std::size_t entry) {
  return survey.notes[entry] != 0 || survey.uses[entry] != EntryUse::kUnused;
}

std::string_view WhyListed(EntryUse use) {
  switch (use) {
    case EntryUse::kBeforeAnyInstrument:
      return "before any instrument";
    case EntryUse::kChannelStart:
      return "before any instrument change";
    case EntryUse::kWithoutNotes:
      return "named, no notes";
    case EntryUse::kUnused:
    case EntryUse::kNotes:
      break;
  }
  return {};
}

std::string SoundOf(const InstrumentSurvey& survey, std::size_t entry) {
  // Checked first, so an entry without a record is never described from its sound.
  if (survey.records[entry].empty()) return "no record";
  std::string sound = DescribeFmSound(survey.sounds[entry]);
  const std::string pitch = SoundingPitchWord(survey.sounds[entry]);
  if (!pitch.empty()) sound += " " + pitch;
  return sound;
}

}  // namespace trackconv
