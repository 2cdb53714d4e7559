#include "trackconv/instrument_words.h"

#include <array>
#include <string>

#include "trackconv/text.h"

namespace trackconv {
namespace {

// A drum word suggests a percussion entry: 128 + the General MIDI percussion key, which the
// preview plays on the drum channel.
constexpr int Drum(int key) { return 128 + key; }

constexpr std::array kWords{
    // Drums: the General MIDI percussion keys, as entries 128 + key.
    InstrumentWord{"bass drum", Drum(36)},
    InstrumentWord{"bassdrum", Drum(36)},
    InstrumentWord{"kick", Drum(36)},
    InstrumentWord{"snare", Drum(38)},
    InstrumentWord{"clap", Drum(39)},
    InstrumentWord{"open hi hat", Drum(46)},
    InstrumentWord{"open hihat", Drum(46)},
    InstrumentWord{"hi hat", Drum(42)},
    InstrumentWord{"hihat", Drum(42)},
    InstrumentWord{"low tom", Drum(45)},
    InstrumentWord{"floor tom", Drum(45)},
    InstrumentWord{"high tom", Drum(50)},
    InstrumentWord{"hi tom", Drum(50)},
    InstrumentWord{"tom", Drum(47)},
    InstrumentWord{"crash", Drum(49)},
    InstrumentWord{"cymbal", Drum(49)},
    InstrumentWord{"ride", Drum(51)},
    InstrumentWord{"cowbell", Drum(56)},
    InstrumentWord{"rim", Drum(37)},
    InstrumentWord{"drum", kNoProgram},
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
    InstrumentWord{"synthbass", 38},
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
    InstrumentWord{"synth", 80},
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

// The name's runs of ASCII letters, in lower case, each after one blank: " hi hat".
std::string WordsOf(std::string_view name) {
  std::string words;
  bool inWord = false;
  for (const char c : name) {
    const char lower = AsciiLower(c);
    if (IsAsciiLower(lower)) {
      if (!inWord) words += ' ';
      words += lower;
    }
    inWord = IsAsciiLower(lower);
  }
  return words;
}

// Drum words this short match only a whole word or a word's start: "Custom" holds no tom.
constexpr std::size_t kShortDrumWord = 4;

// Whether the name's words hold the table's word or words: anywhere inside a word ("Pipeorgan"
// holds "organ"), two words in a row as they stand.
bool Holds(const std::string& words, const InstrumentWord& entry) {
  const bool atWordStartOnly = entry.program >= 128 && entry.words.size() <= kShortDrumWord;
  for (std::size_t at = words.find(entry.words); at != std::string::npos;
       at = words.find(entry.words, at + 1)) {
    if (!atWordStartOnly || words[at - 1] == ' ') return true;
  }
  return false;
}

}  // namespace

std::span<const InstrumentWord> InstrumentWords() { return kWords; }

std::optional<int> SuggestedProgram(std::string_view name) {
  const std::string words = WordsOf(name);
  // The longest word the name holds wins ("Bassdrum" is a bass drum, no bass); of two as long,
  // the first in the table.
  const InstrumentWord* best = nullptr;
  for (const InstrumentWord& entry : kWords) {
    if (Holds(words, entry) && (best == nullptr || entry.words.size() > best->words.size())) {
      best = &entry;
    }
  }
  if (best == nullptr || best->program == kNoProgram) return std::nullopt;
  return best->program;
}

}  // namespace trackconv
