#pragma once
// The shared program entry: which screen or mode a run asks for, and the order of its steps
// (each step, and every file, is conversion.cc's); the report when a run fails.

#include <string>
#include <string_view>
#include <vector>

#include "trackconv/console.h"
#include "trackconv/format_importer.h"

namespace trackconv {

/// Runs one whole invocation with the process's arguments and console; returns the exit
/// status: 0 after a screen or a completed conversion, else the error number.
int RunConverter(const ProgramProfile& profile, int argc, char** argv);

/// The same, with the command tail as one string and a console of the caller's choosing.
int RunInvocation(const ProgramProfile& profile, std::string_view rawTail, Console& console);

/// Whether the words ask for a mode that takes names as the shell gives them: --midi,
/// --instruments or --make-table first, in any letter case, and no "/?" among them.
bool AsksForShellWords(const std::vector<std::string>& arguments);

/// Such a mode, with the words as the shell gave them.
int RunWordsInvocation(const ProgramProfile& profile, const std::vector<std::string>& arguments,
                       Console& console);

/// A batch (--batch first), with the words as the shell gave them and `workers` songs at a
/// time; no key is ever awaited.
int RunBatchInvocation(const ProgramProfile& profile, const std::vector<std::string>& arguments,
                       Console& console, unsigned workers);

}  // namespace trackconv
