// The command tail: its preparation, the choice of screen and the split into three names.

#include <string_view>

#include "trackconv/command_tail.h"
#include "trackconv/dos_name.h"
#include "trackconv/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string tail = trackconv::PrepareCommandTail(raw);
  // The explicit length 2 keeps the NUL in the searched set; a plain literal would end before it.
  if (tail.find_first_of(std::string_view("\r\0", 2)) != std::string::npos) __builtin_trap();
  // A help request or a blank tail stops here, so the split is only tried on a tail with something
  // in it.
  if (tail.find("/?") != std::string::npos || tail.find_first_not_of(' ') == std::string::npos) {
    return 0;
  }
  try {
    const trackconv::FileNames names = trackconv::SplitArguments(tail);
    if (names.source.empty() || names.source.find(' ') != std::string::npos ||
        names.output.find(' ') != std::string::npos) {
      __builtin_trap();
    }
    for (const std::string* name : {&names.source, &names.output, &names.table}) {
      // A refused name is a valid outcome. Catching it here keeps its error number away from the
      // outer check, which accepts one number only, and lets the next name be tried.
      try {
        trackconv::CheckDosName(*name);
      } catch (const trackconv::FatalError&) {
      }
    }
  } catch (const trackconv::FatalError& error) {
    if (error.number != trackconv::kIllegalFunctionCall) __builtin_trap();
  }
  return 0;
}
