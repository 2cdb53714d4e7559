#include "trackconv/conversion.h"

#include <string>

#include "trackconv/fatal.h"
#include "trackconv/instrument_map.h"

namespace trackconv {

namespace {

// The module step: the named module opened, noted among `inputs` where given. A failure to
// open it is reported from the caller's place.
InputFile OpenModule(std::string_view moduleName, RunInputs* inputs,
                     SourcePlace where = SourcePlace::Current()) {
  EnterStep(RunStep::kModule);
  InputFile module = OpenInputFile(moduleName, where);
  if (inputs != nullptr) inputs->Add(module.identity());
  return module;
}

}  // namespace

void WriteTitle(const ProgramProfile& profile, Console& console) {
  console.WriteLine();
  console.WriteLine(std::string(profile.programName) + " - " + std::string(profile.formatWord) +
                    " to PRQ Song Converter");
  console.WriteLine();
}

std::size_t LoadTable(InstrumentMap& map, std::string_view tableName, RunInputs& inputs) {
  EnterStep(RunStep::kTable);
  InputFile table = OpenInputFile(tableName);
  const std::size_t numbers = LoadInstrumentMap(map, table);
  table.Close();
  inputs.Add(table.identity());
  return numbers;
}

void ImportModule(FormatImporter& importer, Workspace& workspace, std::string_view sourceName,
                  RunInputs& inputs) {
  InputFile module = OpenModule(sourceName, &inputs);
  importer.Convert(module, workspace);
  module.Close();
}

InstrumentSurvey ImportAndSurveyModule(FormatImporter& importer, Workspace& workspace,
                                       std::string_view sourceName, RunInputs& inputs) {
  InputFile module = OpenModule(sourceName, &inputs);
  InstrumentSurvey survey = importer.ConvertAndSurvey(module, workspace);
  module.Close();
  return survey;
}

std::string SaveImage(const FileImage& image, std::string_view outputName,
                      const RunInputs& inputs) {
  EnterStep(RunStep::kOutput);
  return WriteFileSafely(outputName, image.bytes, inputs, ReplaceableFiles{image.isOfItsKind});
}

std::string SaveSong(const Workspace& workspace, SongWriter writer, std::string_view outputName,
                     const RunInputs& inputs) {
  return SaveImage(writer(workspace), outputName, inputs);
}

void SaveNewFile(std::span<const std::uint8_t> bytes, std::string_view outputName,
                 const RunInputs& inputs) {
  EnterStep(RunStep::kOutput);
  WriteFileSafely(outputName, bytes, inputs, ReplaceableFiles{nullptr, /*none=*/true});
}

InstrumentSurvey SurveyModule(FormatImporter& importer, std::string_view moduleName,
                              RunInputs* inputs) {
  InputFile module = OpenModule(moduleName, inputs);
  InstrumentSurvey survey = importer.Survey(module);
  module.Close();
  return survey;
}

}  // namespace trackconv
