#pragma once
// The starting table for a song, a TAB file written from the song's survey: the number each
// entry can defend, and a comment saying why.

#include <string>

#include "trackconv/file_image.h"
#include "trackconv/instrument_survey.h"

namespace trackconv {

/// A starting table for the song: a line for each entry from 0 to the highest listed, CR LF,
/// each the number the listing can defend (the name's suggestion; for a low instrument a bass;
/// else 0) and a comment the number rules skip: "'" right after the number, then the entry's
/// name, sound and channels with no blank, comma or control byte ("73'Flute-held-FM-ch1").
std::string StartingTable(const InstrumentSurvey& survey);

/// The starting table as a file, which replaces no file at all: a table is hand work.
FileImage StartingTableOf(const InstrumentSurvey& survey);

}  // namespace trackconv
