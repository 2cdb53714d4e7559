#pragma once
// The working storage of one conversion.

#include "trackconv/instrument_map.h"
#include "trackconv/playback.h"
#include "trackconv/song.h"

namespace trackconv {

/// Everything a conversion builds; set up once at start, all zero bytes, before the command
/// tail is looked at.
struct Workspace {
  SongHeader header;
  PatternGrid grid;
  InstrumentMap instruments;
  PlayRules play;

  /// Back to the state it was made in. A batch converts song after song in one workspace: a
  /// short song would otherwise keep the rows of a longer one before it past its own end, and
  /// a short table the entries of a longer one.
  void Reset();
};

}  // namespace trackconv
