#pragma once
// The working storage of one conversion: the song it builds (the PRQ file's header and grid,
// and how the players play it) and the instrument map it is built with.

#include "trackconv/converted_song.h"
#include "trackconv/instrument_map.h"

namespace trackconv {

/// Everything a conversion builds; set up once at start (the grid's bytes all zero) before
/// the command tail is looked at, and reset, not made anew, for each song of a batch.
struct Workspace {
  Song song;
  InstrumentMap instruments;

  /// Back to the state it was made in. A batch converts song after song in one workspace: a
  /// short song would otherwise keep the rows of a longer one before it past its own end, and
  /// a short table the entries of a longer one.
  void Reset();
};

}  // namespace trackconv
