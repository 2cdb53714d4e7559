#include "trackconv/workspace.h"

namespace trackconv {

InputFile LoadTableThenOpenModule(Workspace& workspace, const std::string& sourceName,
                                  const std::string& tableName) {
  EnterStep(RunStep::kTable);
  workspace.inputs.Add(LoadInstrumentMap(workspace.instruments, tableName));
  EnterStep(RunStep::kModule);
  InputFile module = OpenInputFile(sourceName);
  workspace.inputs.Add(module.identity());
  return module;
}

}  // namespace trackconv
