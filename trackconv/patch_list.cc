#include "trackconv/patch_list.h"

#include <string>

#include "trackconv/general_midi.h"
#include "trackconv/text.h"

namespace trackconv {

void WritePatchList(std::string_view word, Console& console) {
  std::string_view family;
  bool any = false;
  for (int patch = 0; patch < 128; ++patch) {
    const std::string_view name = GeneralMidiName(patch);
    if (AsciiUpperCase(name).find(word) == std::string::npos) continue;
    if (GeneralMidiFamily(patch) != family) {
      family = GeneralMidiFamily(patch);
      if (any) console.WriteLine();
      console.WriteLine(family);
    }
    any = true;
    std::string number = std::to_string(patch);
    number.append(4 - number.size(), ' ');
    console.WriteLine(number + std::string(name));
  }
  if (!any) console.WriteLine("No General MIDI program's name holds " + std::string(word));
}

}  // namespace trackconv
