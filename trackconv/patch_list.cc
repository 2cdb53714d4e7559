#include "trackconv/patch_list.h"

#include <string>

#include "trackconv/general_midi.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

constexpr int kPrograms = 128;
constexpr int kFirstKey = 35;
constexpr int kLastKey = 81;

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

// The percussion keys of channel 10, as the entries 128 + key that the preview plays there.
void WritePercussionKeys(int first, int last, Console& console) {
  console.WriteLine("Percussion, as entries 128 + key (the preview's drum channel)");
  for (int key = first; key <= last; ++key) {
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
  const bool key = number && asked >= kFirstKey && asked <= kLastKey;
  if (drums || key) {
    if (any) console.WriteLine();
    WritePercussionKeys(drums ? kFirstKey : asked, drums ? kLastKey : asked, console);
    any = true;
  }
  if (!any) console.WriteLine("No General MIDI program's name holds " + ShownFileName(word));
}

}  // namespace trackconv
