#pragma once
// The song a conversion builds, all a writer needs of it: the PRQ file's header and pattern
// grid, and how the source's players play it.

#include "trackconv/playback.h"
#include "trackconv/song.h"

namespace trackconv {

struct Song {
  SongHeader header;
  PatternGrid grid;
  PlayRules play;
};

}  // namespace trackconv
