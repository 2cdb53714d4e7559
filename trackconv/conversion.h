#pragma once
// The one place where the song meets files: one song's conversion in its steps, each named for
// the report (the table, the module, the output), and the listing's reading of a module. The
// driver runs them for one song, the batch for each of its songs.

#include <span>
#include <string_view>

#include "trackconv/console.h"
#include "trackconv/file_image.h"
#include "trackconv/files.h"
#include "trackconv/format_importer.h"
#include "trackconv/instrument_survey.h"
#include "trackconv/workspace.h"

namespace trackconv {

/// The title a conversion's screen starts with: an empty line, "ADCONVA - AMD to PRQ Song
/// Converter", an empty line.
void WriteTitle(const ProgramProfile& profile, Console& console);

/// Loads the named TAB file into the map, noting the file among the run's inputs; gives how
/// many numbers it holds.
std::size_t LoadTable(InstrumentMap& map, std::string_view tableName, RunInputs& inputs);

/// Opens the named module, has the importer read it into the workspace's song (with the map
/// loaded) and closes it, noting the file among the run's inputs.
void ImportModule(FormatImporter& importer, Workspace& workspace, std::string_view sourceName,
                  RunInputs& inputs);

/// ImportModule, and the module's survey for the listing (SurveyModule) from the same reading.
InstrumentSurvey ImportAndSurveyModule(FormatImporter& importer, Workspace& workspace,
                                       std::string_view sourceName, RunInputs& inputs);

/// What a writer makes of a converted song: a file's bytes and the mark of its kind.
using SongWriter = FileImage (*)(const Workspace& song);

/// Writes the image to the named file, which must be none of the inputs, as the report's
/// output step; gives the name as it stands on disk.
std::string SaveImage(const FileImage& image, std::string_view outputName, const RunInputs& inputs);

/// Writes what `writer` makes of the workspace's song (SaveImage).
std::string SaveSong(const Workspace& workspace, SongWriter writer, std::string_view outputName,
                     const RunInputs& inputs);

/// Writes the bytes as a new file of that name, which no existing file may hold ("File already
/// exists"), and which must be none of the inputs.
void SaveNewFile(std::span<const std::uint8_t> bytes, std::string_view outputName,
                 const RunInputs& inputs);

/// Opens the named module and has the importer survey it for the listing, noting the file
/// among `inputs` where given.
InstrumentSurvey SurveyModule(FormatImporter& importer, std::string_view moduleName,
                              RunInputs* inputs = nullptr);

}  // namespace trackconv
