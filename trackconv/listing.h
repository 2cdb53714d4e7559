#pragma once
// The --instruments listing: which instruments a module's converted patterns play, how many
// notes each, and the patch a table gives them, as the screen shows them. Nothing is written.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackconv/command_tail.h"
#include "trackconv/console.h"
#include "trackconv/conversion.h"
#include "trackconv/format_importer.h"
#include "trackconv/instrument_map.h"
#include "trackconv/instrument_survey.h"
#include "trackconv/workspace.h"

namespace trackconv {

/// The module's line after its name: "AMD module, packed, 5 patterns converted, 8 orders in
/// the song", and where the module holds more patterns than a PRQ file, how many and how many
/// orders name them.
std::string DescribeModule(const ModuleFacts& module);

/// What a user needs to know of a song a conversion takes as it is: patterns past the 20th and
/// the orders that name them (where `withPatterns`; the listing's module line says it
/// already), a table with fewer numbers than the highest entry the notes use, notes of an
/// instrument that is silent or has no record. Each a short clause, none where all is well.
std::vector<std::string> NotesForTheUser(const InstrumentSurvey& survey,
                                         std::optional<std::size_t> tableNumbers, bool withPatterns,
                                         bool tableLineFeedsAlone = false);

/// The notes for a job's song, as a batch line and a single run tell them.
std::vector<std::string> NotesForTheUser(const JobOutcome& outcome, bool withPatterns);

/// The module's line, a heading, then a line for each instrument that plays notes, in entry
/// order: its entry and note count, the channels its notes play on (1-9), its lowest and
/// highest key, its sound, "same as N" where an entry listed before has the same record, its
/// name where the format has names, (given a table) the entry's patch and its General MIDI
/// name, and the program its name suggests, if any. The `notes` follow the module's line.
void WriteInstrumentSurvey(std::string_view moduleName, const InstrumentSurvey& survey,
                           const InstrumentMap* table, Console& console,
                           const std::vector<std::string>& notes = {});

/// The listing's job: the table, where one is named (into the workspace's map, as a conversion
/// loads it), then the module's survey, then the lines; a table entry a cell takes that holds
/// no patch byte then ends the run as the conversion would.
void ListInstruments(FormatImporter& importer, const InstrumentsNames& names, Workspace& workspace,
                     Console& console);

}  // namespace trackconv
