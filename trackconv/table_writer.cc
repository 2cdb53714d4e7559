#include "trackconv/table_writer.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "trackconv/instrument_words.h"
#include "trackconv/survey_words.h"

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

int StartingNumber(const InstrumentSurvey& survey, std::size_t entry) {
  if (const std::optional<int> program = SuggestedProgram(survey.names[entry])) return *program;
  if (survey.notes[entry] != 0 && survey.highestKey[entry] <= kHighestBassKey) return kBassProgram;
  return 0;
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
    std::string about = survey.names[entry];
    if (!about.empty()) about += ' ';
    about += survey.notes[entry] != 0 ? SoundOf(survey, entry)
                                      : std::string(WhyListed(survey.uses[entry]));
    std::string channels = ChannelList(survey.channels[entry]);
    for (char& c : channels) {
      if (c == ',') c = '+';
    }
    about += " ch" + channels;
    table += std::to_string(StartingNumber(survey, entry)) + "'" + CommentText(about) + "\r\n";
  }
  return table;
}

FileImage StartingTableOf(const InstrumentSurvey& survey) {
  const std::string text = StartingTable(survey);
  return {std::vector<std::uint8_t>(text.begin(), text.end()), nullptr};
}

}  // namespace trackconv
