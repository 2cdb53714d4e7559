#pragma once
// Where a source format plugs in: its importer, which reads a module's bytes as a module
// player's loader does, and the profile a program hands to the driver. An importer knows
// nothing of files or of the report's steps; conversion.cc opens, closes and names them.

#include <memory>
#include <string_view>

#include "trackconv/byte_source.h"
#include "trackconv/instrument_survey.h"
#include "trackconv/workspace.h"

namespace trackconv {

/// One source format's reader and cell translation. It is made at start with the workspace,
/// so the store it keeps its source rows in exists before the command tail is examined.
class FormatImporter {
 public:
  virtual ~FormatImporter() = default;
  /// Reads the module and fills the workspace's song, with the patches of its instrument map,
  /// which is loaded, and the rules its players follow (PlayRules); any failure ends the run.
  virtual void ReadSong(ByteSource& module, Workspace& workspace) = 0;
  /// Reads the module for the --instruments listing: the module's facts and what its converted
  /// patterns play; the listing turns them into its lines.
  virtual InstrumentSurvey Survey(ByteSource& module) = 0;
  /// ReadSong and Survey in one reading of the module: a batch tells the user what each song's
  /// survey shows, and reading every module twice cost it a tenth of its time on one CPU.
  virtual InstrumentSurvey ReadSongAndSurvey(ByteSource& module, Workspace& workspace) = 0;
};

/// What tells the programs apart.
struct ProgramProfile {
  std::string_view programName;  ///< seven characters: "ADCONVA", "ADCONVH"
  std::string_view formatWord;   ///< three characters: "AMD", "HSC"
  std::unique_ptr<FormatImporter> (*makeImporter)();
};

}  // namespace trackconv
