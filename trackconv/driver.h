#pragma once
// The shared program entry: the command tail, the three screens and the conversion's steps.

#include <memory>
#include <string>
#include <string_view>

#include "trackconv/console.h"
#include "trackconv/workspace.h"

namespace trackconv {

/// What tells the two programs apart.
struct ProgramProfile {
  std::string_view programName;  ///< seven characters: "ADCONVA", "ADCONVH"
  std::string_view formatWord;   ///< three characters: "AMD", "HSC"
  std::unique_ptr<Importer> (*makeImporter)();
};

/// Runs one whole invocation with the process's arguments and console; returns the exit
/// status: 0 after a screen or a completed conversion, else the error number.
int RunConverter(const ProgramProfile& profile, int argc, char** argv);

/// The same, with the command tail as one string and a console of the caller's choosing.
int RunInvocation(const ProgramProfile& profile, std::string_view rawTail, Console& console);

/// The words after the program's name, joined with one blank between them.
std::string JoinArguments(int argc, char** argv);

/// Leading blanks removed, cut at the first CR or NUL, a-z turned into A-Z.
std::string PrepareCommandTail(std::string_view raw);

/// The three names of a conversion's tail.
struct FileNames {
  std::string source;
  std::string output;
  std::string table;
};

/// Splits the tail at blanks; a tail without a blank ends the run with "Illegal function call".
FileNames SplitArguments(std::string_view tail);

}  // namespace trackconv
