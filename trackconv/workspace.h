#pragma once
// The working storage of one conversion, and the interface each program's importer fills it by.

#include <memory>
#include <string>

#include "trackconv/instrument_map.h"
#include "trackconv/instrument_survey.h"
#include "trackconv/song.h"

namespace trackconv {

/// Everything a conversion builds; set up once at start, all zero bytes, before the command
/// tail is looked at.
struct Workspace {
  SongHeader header;
  PatternGrid grid;
  InstrumentMap instruments;
  RunInputs inputs;  ///< the table and the module, once opened
};

/// The import's first steps, the same for every format: loads the table into the map, then
/// opens the module, noting both in the workspace's inputs.
InputFile LoadTableThenOpenModule(Workspace& workspace, const std::string& sourceName,
                                  const std::string& tableName);

/// One source format's reader and cell translation. It is made at start with the workspace,
/// so the store it keeps its source rows in exists before the tail is examined.
class Importer {
 public:
  virtual ~Importer() = default;
  /// Loads the table, reads the module and fills the workspace, noting both files in its
  /// inputs; any failure ends the run.
  virtual void Import(Workspace& workspace, const std::string& sourceName,
                      const std::string& tableName) = 0;
  /// Reads the module only, for the --instruments listing: what its converted patterns play.
  virtual InstrumentSurvey Survey(const std::string& sourceName) = 0;
};

}  // namespace trackconv
