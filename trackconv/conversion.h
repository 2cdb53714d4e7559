#pragma once
// One song's conversion in its steps, each named for the report: the table, the module, the
// PRQ file. The driver runs them for one song, the batch for each of its songs.

#include <string_view>

#include "trackconv/console.h"
#include "trackconv/files.h"
#include "trackconv/format_importer.h"
#include "trackconv/workspace.h"

namespace trackconv {

/// The title a conversion's screen starts with: an empty line, "ADCONVA - AMD to PRQ Song
/// Converter", an empty line.
void WriteTitle(const ProgramProfile& profile, Console& console);

/// Loads the named TAB file into the workspace's map, noting the file among the run's inputs.
void LoadTable(Workspace& workspace, std::string_view tableName, RunInputs& inputs);

/// Opens the named module, has the importer read it into the workspace's song (with the map
/// loaded) and closes it, noting the file among the run's inputs.
void ImportModule(FormatImporter& importer, Workspace& workspace, std::string_view sourceName,
                  RunInputs& inputs);

/// Writes the workspace's song to the named PRQ file, which must be none of the inputs.
void SaveSong(const Workspace& workspace, std::string_view outputName, const RunInputs& inputs);

}  // namespace trackconv
