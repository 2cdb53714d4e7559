#include "trackconv/patch_list.h"

#include <string>
#include <vector>

#include "trackconv/general_midi.h"
#include "trackconv/instrument_words.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

constexpr int kPrograms = 128;
constexpr int kFirstKey = 35;
constexpr int kLastKey = 81;
constexpr int kLastPatchByte = 255;

// "33  Electric Bass (finger)": the number as the table counts, in a column of four.
std::string Line(int number, std::string_view name) {
  std::string line = std::to_string(number);
  line.append(4 - line.size(), ' ');
  return line + std::string(name);
}

// Whether the text holds the word, or the word without its plural's "S": "STRINGS" finds
// "String Ensemble 1", as "STRING" finds the family Strings.
bool HoldsWord(std::string_view text, std::string_view word) {
  const std::string upper = AsciiUpperCase(text);
  if (upper.find(word) != std::string::npos) return true;
  return word.size() > 3 && word.back() == 'S' &&
         upper.find(word.substr(0, word.size() - 1)) != std::string::npos;
}

// The letters of a text, upper-cased: "Hi-Hat", "HI HAT" and "hihat" all read "HIHAT".
std::string LettersOf(std::string_view text) {
  std::string letters;
  for (const char c : AsciiUpperCase(text)) {
    if (c >= 'A' && c <= 'Z') letters += c;
  }
  return letters;
}

// Whether percussion key `key` is what the word asks for: its name holds the word's letters
// ("HAT", "HI-HAT", "SNARE", "TOM", "CYMBAL"), or the word is a drum word of the instrument
// words that names the key ("KICK" a bass drum).
bool PercussionKeyHolds(int key, std::string_view word) {
  const std::string letters = LettersOf(word);
  if (letters.empty()) return false;
  if (LettersOf(GeneralMidiPercussionName(key)).find(letters) != std::string::npos) return true;
  for (const InstrumentWord& drum : InstrumentWords()) {
    if (drum.program == kFirstPercussionEntry + key && LettersOf(drum.words) == letters) {
      return true;
    }
  }
  return false;
}

// The percussion keys of channel 10 asked for, as the entries 128 + key that the preview plays
// there.
void WritePercussionKeys(const std::vector<int>& keys, Console& console) {
  console.WriteLine("Percussion, as entries 128 + key (the preview's drum channel)");
  for (const int key : keys) {
    console.WriteLine(Line(kFirstPercussionEntry + key, GeneralMidiPercussionName(key)));
  }
}

bool IsNumber(std::string_view word) {
  return !word.empty() && word.size() <= 3 &&
         word.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

void WritePatchList(std::string_view word, Console& console) {
  const bool number = IsNumber(word);
  const int asked = number ? std::stoi(std::string(word)) : -1;
  // A table's number is a byte: past 255 it is no patch at all.
  if (asked > kLastPatchByte) {
    console.WriteLine("No patch has the number " + std::string(word) + " (patches are 0-255)");
    return;
  }
  const bool drums = word == "DRUM" || word == "DRUMS";
  std::string_view family;
  bool any = false;
  for (int patch = 0; patch < kPrograms; ++patch) {
    const std::string_view name = GeneralMidiName(patch);
    const bool wanted = number ? patch == asked
                               : HoldsWord(name, word) || HoldsWord(GeneralMidiFamily(patch), word);
    if (!wanted) continue;
    if (GeneralMidiFamily(patch) != family) {
      family = GeneralMidiFamily(patch);
      if (any) console.WriteLine();
      console.WriteLine(family);
    }
    any = true;
    console.WriteLine(Line(patch, name));
  }
  // The drums: all of them, the one a number names (as a key, 35-81, or as an entry, 128 + key),
  // or those a word names.
  std::vector<int> keys;
  for (int key = kFirstKey; key <= kLastKey; ++key) {
    const bool wanted = drums ||
                        (number && (asked == key || asked == kFirstPercussionEntry + key)) ||
                        (!number && PercussionKeyHolds(key, word));
    if (wanted) keys.push_back(key);
  }
  if (!keys.empty()) {
    if (any) console.WriteLine();
    WritePercussionKeys(keys, console);
    any = true;
  }
  if (any) return;
  if (number) {
    console.WriteLine("No General MIDI program or drum has the number " + std::string(word));
  } else {
    console.WriteLine("No General MIDI program's name holds " + ShownFileName(word));
  }
}

}  // namespace trackconv
