#include "trackconv/table_writer.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "trackconv/fm_sound.h"
#include "trackconv/instrument_words.h"
#include "trackconv/survey_words.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

// Keys no higher than C of octave 3 (PRQ key 36, MIDI note 47 or 48): a bass line.
constexpr int kHighestBassKey = 36;
constexpr int kBassProgram = 33;  // Electric Bass (finger), the word "bass"'s

// What the comment may hold: printable ASCII but the blank (a new field) and the comma.
std::string CommentText(std::string_view text) {
  std::string comment;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == ' ') {
      comment += '-';
    } else if (byte < 0x21 || byte > 0x7E || c == ',') {
      comment += '.';
    } else {
      comment += c;
    }
  }
  return comment;
}

// Keys of a drum guessed from its sound: a pitched one this low is a bass drum, a noisy one this
// high a closed hi-hat.
constexpr int kHighestBassDrumKey = 48;
constexpr int kLowestHiHatKey = 60;
constexpr int kBassDrum = 128 + 36;
constexpr int kSnare = 128 + 38;
constexpr int kLowTom = 128 + 45;
constexpr int kClosedHiHat = 128 + 42;

// What the starting table says of an entry: its number, its move where it has one, and the
// comment's words.
struct StartingEntry {
  int number = 0;
  std::string move;   // "+12": where the entry sounds against the note its channel plays
  std::string about;  // before " ch" and the channels
};

// Whether the name says it is a drum, without saying which: "Drum", "Perc".
bool NamesADrum(std::string_view name) {
  const std::string upper = AsciiUpperCase(name);
  return upper.find("DRUM") != std::string::npos || upper.find("PERC") != std::string::npos;
}

StartingEntry StartingFor(const InstrumentSurvey& survey, std::size_t entry) {
  StartingEntry starting;
  const std::string& name = survey.names[entry];
  const bool played = survey.notes[entry] != 0;
  const bool hasRecord = !survey.records[entry].empty();
  const std::string sound = !played     ? std::string(WhyListed(survey.uses[entry]))
                            : hasRecord ? DescribeFmSound(survey.sounds[entry])
                                        : std::string("no record");
  starting.about = name.empty() ? sound : name + " " + sound;
  const std::optional<int> suggested = SuggestedProgram(name);
  const FmInstrument& fm = survey.sounds[entry];
  const std::string words = hasRecord ? DescribeFmSound(fm) : std::string();
  const bool isShort = words.starts_with("short");
  const bool noisy = words.ends_with("noisy");
  const bool oneKey = played && survey.lowestKey[entry] == survey.highestKey[entry];
  const bool drumLike =
      played && hasRecord && !IsSilentOnTheChip(fm) && ((isShort && noisy) || (isShort && oneKey));
  if (suggested && *suggested >= 128) {
    starting.number = *suggested;  // a drum the name names
    return starting;
  }
  if (!suggested && played && (NamesADrum(name) || drumLike)) {
    // A drum told from its sound and keys: noisy and high a hi-hat, noisy a snare, pitched and
    // low a bass drum, pitched and higher a tom.
    if (noisy) {
      starting.number = survey.highestKey[entry] >= kLowestHiHatKey ? kClosedHiHat : kSnare;
    } else {
      starting.number = survey.lowestKey[entry] <= kHighestBassDrumKey ? kBassDrum : kLowTom;
    }
    if (!NamesADrum(name)) starting.about = "drum guess " + starting.about;
    return starting;
  }
  if (suggested) {
    starting.number = *suggested;
  } else if (played && survey.highestKey[entry] <= kHighestBassKey) {
    starting.number = kBassProgram;
  }
  // A melodic entry is moved to where the chip sounds it, so that its patch plays there too.
  if (played && hasRecord) {
    starting.move = SoundingPitchWord(fm);
    if (!starting.move.empty()) starting.about += " sounds " + starting.move;
  }
  return starting;
}

}  // namespace

std::string StartingTable(const InstrumentSurvey& survey) {
  std::size_t highest = 0;
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    if (Listed(survey, entry)) highest = entry;
  }
  std::string table;
  for (std::size_t entry = 0; entry <= highest; ++entry) {
    if (!Listed(survey, entry)) {
      table += "0'unused\r\n";
      continue;
    }
    const StartingEntry starting = StartingFor(survey, entry);
    std::string channels = ChannelList(survey.channels[entry]);
    for (char& c : channels) {
      if (c == ',') c = '+';
    }
    table += std::to_string(starting.number) + starting.move + "'" +
             CommentText(starting.about + " ch" + channels) + "\r\n";
  }
  return table;
}

FileImage StartingTableOf(const InstrumentSurvey& survey) {
  const std::string text = StartingTable(survey);
  return {std::vector<std::uint8_t>(text.begin(), text.end()), nullptr};
}

}  // namespace trackconv
