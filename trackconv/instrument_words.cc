#include "trackconv/instrument_words.h"

#include <array>
#include <string>
#include <vector>

#include "trackconv/text.h"

namespace trackconv {
namespace {

constexpr int kDrum = -1;

constexpr std::array kWords{
    // Drums: the channel 10 kit of General MIDI, which no patch of the table reaches.
    InstrumentWord{"bass drum", kDrum},
    InstrumentWord{"bassdrum", kDrum},
    InstrumentWord{"kick", kDrum},
    InstrumentWord{"snare", kDrum},
    InstrumentWord{"hi hat", kDrum},
    InstrumentWord{"hihat", kDrum},
    InstrumentWord{"clap", kDrum},
    InstrumentWord{"tom", kDrum},
    InstrumentWord{"cymbal", kDrum},
    InstrumentWord{"drum", kDrum},
    // Pianos and chromatic percussion.
    InstrumentWord{"e piano", 4},
    InstrumentWord{"epiano", 4},
    InstrumentWord{"rhodes", 4},
    InstrumentWord{"piano", 0},
    InstrumentWord{"harpsichord", 6},
    InstrumentWord{"clavinet", 7},
    InstrumentWord{"clav", 7},
    InstrumentWord{"celesta", 8},
    InstrumentWord{"glockenspiel", 9},
    InstrumentWord{"glock", 9},
    InstrumentWord{"music box", 10},
    InstrumentWord{"vibraphone", 11},
    InstrumentWord{"vibes", 11},
    InstrumentWord{"marimba", 12},
    InstrumentWord{"xylophone", 13},
    InstrumentWord{"xylo", 13},
    InstrumentWord{"bell", 14},
    InstrumentWord{"chime", 14},
    // Organs.
    InstrumentWord{"church organ", 19},
    InstrumentWord{"organ", 16},
    InstrumentWord{"accordion", 21},
    InstrumentWord{"harmonica", 22},
    // Guitars and basses.
    InstrumentWord{"nylon", 24},
    InstrumentWord{"distortion", 30},
    InstrumentWord{"overdrive", 29},
    InstrumentWord{"guitar", 25},
    InstrumentWord{"slap bass", 36},
    InstrumentWord{"synth bass", 38},
    InstrumentWord{"synbass", 38},
    InstrumentWord{"fretless", 35},
    InstrumentWord{"contrabass", 43},
    InstrumentWord{"bassoon", 70},
    InstrumentWord{"bass", 33},
    // Strings, ensembles, voices.
    InstrumentWord{"violin", 40},
    InstrumentWord{"fiddle", 40},
    InstrumentWord{"viola", 41},
    InstrumentWord{"cello", 42},
    InstrumentWord{"pizzicato", 45},
    InstrumentWord{"harp", 46},
    InstrumentWord{"timpani", 47},
    InstrumentWord{"string", 48},
    InstrumentWord{"choir", 52},
    InstrumentWord{"voice", 52},
    InstrumentWord{"vox", 52},
    // Brass, reeds, pipes.
    InstrumentWord{"trumpet", 56},
    InstrumentWord{"trombone", 57},
    InstrumentWord{"tuba", 58},
    InstrumentWord{"horn", 60},
    InstrumentWord{"brass", 61},
    InstrumentWord{"saxophone", 65},
    InstrumentWord{"sax", 65},
    InstrumentWord{"oboe", 68},
    InstrumentWord{"clarinet", 71},
    InstrumentWord{"piccolo", 72},
    InstrumentWord{"pan flute", 75},
    InstrumentWord{"panflute", 75},
    InstrumentWord{"flute", 73},
    InstrumentWord{"recorder", 74},
    InstrumentWord{"whistle", 78},
    InstrumentWord{"ocarina", 79},
    // Synths.
    InstrumentWord{"lead", 80},
    InstrumentWord{"square", 80},
    InstrumentWord{"sawtooth", 81},
    InstrumentWord{"pad", 88},
    // The world's instruments.
    InstrumentWord{"sitar", 104},
    InstrumentWord{"banjo", 105},
    InstrumentWord{"koto", 107},
    InstrumentWord{"kalimba", 108},
    InstrumentWord{"bagpipe", 109},
};

// The name's runs of ASCII letters, in lower case.
std::vector<std::string> WordsOf(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : name) {
    const char lower = AsciiLower(c);
    if (IsAsciiLower(lower)) {
      word += lower;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool Matches(const std::string& word, std::string_view key) {
  return word == key || (word.size() == key.size() + 1 && word.back() == 's' &&
                         std::string_view(word).substr(0, key.size()) == key);
}

// Whether the name's words hold the table's word or words, in a row.
bool Holds(const std::vector<std::string>& words, std::string_view entry) {
  const std::size_t blank = entry.find(' ');
  const std::string_view first = entry.substr(0, blank);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (blank == std::string_view::npos) {
      if (Matches(words[i], first)) return true;
    } else if (i + 1 < words.size() && words[i] == first &&
               Matches(words[i + 1], entry.substr(blank + 1))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::span<const InstrumentWord> InstrumentWords() { return kWords; }

std::optional<int> SuggestedProgram(std::string_view name) {
  const std::vector<std::string> words = WordsOf(name);
  if (words.empty()) return std::nullopt;
  for (const InstrumentWord& entry : kWords) {
    if (!Holds(words, entry.words)) continue;
    if (entry.program == kDrum) return std::nullopt;
    return entry.program;
  }
  return std::nullopt;
}

}  // namespace trackconv
