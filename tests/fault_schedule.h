#pragma once
// The fault-injection harnesses' schedule: every call through the system-call seam is counted,
// and the one whose number is `failAt` fails.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct FaultSchedule {
  int failAt = -1;  ///< -1: a clean run
  std::int64_t error =
      0;  ///< the system's error code for the failing call, or a harness's own mark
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

}  // namespace testing_support
