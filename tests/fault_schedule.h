#pragma once
// What the fault-injection harnesses share: the schedule (every call through the system-call
// seam is counted, and the one whose number is `failAt` fails), one run of an invocation, and
// the checks on a run that the injected failure ended.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "trackconv/driver.h"

namespace testing_support {

struct FaultSchedule {
  int failAt = -1;  ///< -1: a clean run
  /// The system's error code for the failing call, or a harness's own mark.
  std::int64_t error = 0;
  int calls = 0;
  std::string failedCall;
  std::vector<std::string> callNames;  ///< in order; of a clean run, every call it makes

  /// Counts the call; true when it is the one to fail (the caller then sets the error).
  bool Strike(const char* name) {
    const int index = calls++;
    callNames.push_back(name);
    if (index != failAt) return false;
    failedCall = name;
    return true;
  }
};

/// The outcome a table of expected outcomes names for a run that completed.
inline constexpr char kCompletes[] = "completes";

struct FaultRunOutcome {
  int status;
  std::string text;  ///< what the run wrote to its console
};

/// Runs the invocation from inside `directory`, through the system calls now active. Names
/// relative to the directory keep other tests' files from changing the calls a lookup makes.
FaultRunOutcome RunInside(const std::string& directory, const trackconv::ProgramProfile& profile,
                          std::string_view tail);

/// Checks a run that the injected failure ended: its message is one of `expected`, in a whole
/// report; the directory holds just what it held `before`, and an earlier output file named
/// `output` still holds `earlier`. Gives the message.
std::string ExpectFailureLostNothing(
    const FaultRunOutcome& run, const std::set<std::string>& expected,
    const trackconv::ProgramProfile& profile, const std::string& directory,
    const std::vector<std::string>& before, const std::string& output,
    const std::optional<std::string>& earlier, const std::string& where);

/// A file put at the output's name (or the earlier file removed) while the new file is flushed,
/// before it is named, in each of a table of cases: a file that is no PRQ file is kept ("File
/// already exists"), anything else replaced, and no temporary file stays. `runWithFlushHook`
/// runs "song.amd out.prq gm.tab" inside the directory with `atFlush` called at every flush of
/// the save.
void CheckFilesAppearingDuringTheSave(
    const std::function<FaultRunOutcome(const std::string& directory,
                                        const std::function<void()>& atFlush)>& runWithFlushHook);

}  // namespace testing_support
