#pragma once
// --batch [--table TAB] SONG...: many songs in one run, each to the PRQ file beside it, with
// names as the shell gives them. The songs are converted and saved side by side, so that
// their flushes to the disk overlap; the screen tells of them in the order given.

#include <string>
#include <string_view>
#include <vector>

#include "trackconv/console.h"
#include "trackconv/format_importer.h"

namespace trackconv {

/// Whether the words ask for a batch: --batch, in any letter case, as the first.
bool AsksForBatch(const std::vector<std::string>& arguments);

/// Runs a batch: the title, a line for each song ("song -> prq: Done!", with --midi "song ->
/// prq, mid: Done!", or "song: message (number)"), then the count converted. The options
/// (--table TAB, --midi) come before the first song, in any order. Returns 0 where every song
/// converted, else the error number of the first that failed. A table named with --table that
/// cannot be loaded, or a batch without songs, ends the run through the report, before any song.
int RunBatch(const ProgramProfile& profile, const std::vector<std::string>& arguments,
             Console& console, unsigned workers);

}  // namespace trackconv
