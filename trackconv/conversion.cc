#include "trackconv/conversion.h"

#include <string>

#include "trackconv/fatal.h"
#include "trackconv/instrument_map.h"
#include "trackconv/prq_writer.h"

namespace trackconv {

void WriteTitle(const ProgramProfile& profile, Console& console) {
  console.WriteLine();
  console.WriteLine(std::string(profile.programName) + " - " + std::string(profile.formatWord) +
                    " to PRQ Song Converter");
  console.WriteLine();
}

void LoadTable(Workspace& workspace, std::string_view tableName, RunInputs& inputs) {
  EnterStep(RunStep::kTable);
  inputs.Add(LoadInstrumentMap(workspace.instruments, tableName));
}

void ImportModule(FormatImporter& importer, Workspace& workspace, std::string_view sourceName,
                  RunInputs& inputs) {
  EnterStep(RunStep::kModule);
  InputFile module = OpenInputFile(sourceName);
  inputs.Add(module.identity());
  importer.Convert(module, workspace);
  module.Close();
}

void SaveSong(const Workspace& workspace, std::string_view outputName, const RunInputs& inputs) {
  EnterStep(RunStep::kOutput);
  SavePrq(workspace.header, workspace.grid, outputName, inputs);
}

}  // namespace trackconv
