#include "trackconv/song_names.h"

#include <algorithm>

#include "trackconv/dos_name.h"
#include "trackconv/text.h"

namespace trackconv {
namespace {

// Where the song's extension starts (its dot), or the name's end where it has none.
std::size_t ExtensionStart(std::string_view song) {
  const std::size_t lastPart = song.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::size_t dot = song.find_last_of('.');
  return dot == std::string_view::npos || dot < lastPart ? song.size() : dot;
}

// The song's name with its extension replaced: `upper` where the song's has an upper-case
// letter, else `lower`.
std::string BesideTheSong(std::string_view song, std::string_view lower, std::string_view upper) {
  const std::size_t start = ExtensionStart(song);
  const std::string_view extension = song.substr(std::min(start + 1, song.size()));
  const bool upperCase = std::any_of(extension.begin(), extension.end(), IsAsciiUpper);
  return std::string(song.substr(0, start)) + std::string(upperCase ? upper : lower);
}

}  // namespace

// Each name is made from the song's name as the system opens it: on Windows "demo.amd." is
// demo.amd, and its PRQ file demo.prq.
std::string PrqNameFor(std::string_view song) {
  return BesideTheSong(NameTheHostOpens(song), ".prq", ".PRQ");
}

std::string MidiNameFor(std::string_view song) {
  return BesideTheSong(NameTheHostOpens(song), ".mid", ".MID");
}

std::string TableNameFor(std::string_view song) {
  const std::string_view opened = NameTheHostOpens(song);
  return std::string(opened.substr(0, ExtensionStart(opened))) + ".TAB";
}

}  // namespace trackconv
