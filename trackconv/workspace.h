#pragma once
// The working storage of one conversion.

#include "trackconv/instrument_map.h"
#include "trackconv/song.h"

namespace trackconv {

/// Everything a conversion builds; set up once at start, all zero bytes, before the command
/// tail is looked at.
struct Workspace {
  SongHeader header;
  PatternGrid grid;
  InstrumentMap instruments;
};

}  // namespace trackconv
