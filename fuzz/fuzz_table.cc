// The table loader: any bytes give a map or one of the loader's errors, nothing else.

#include <cstdint>

#include "trackconv/instrument_map.h"
#include "trackconv/table_reader.h"

namespace {

// The map, or the error number the reading ended with.
struct Reading {
  trackconv::InstrumentMap map;
  int error = 0;
};

Reading Read(const std::uint8_t* data, std::size_t size, trackconv::PlainFieldShortcut shortcut) {
  Reading reading;
  trackconv::MemorySource source({data, size});
  try {
    trackconv::ReadTableNumbers(source, reading.map.entries, shortcut);
  } catch (const trackconv::FatalError& error) {
    reading.error = error.number;
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Reading quick = Read(data, size, trackconv::PlainFieldShortcut::kTake);
  if (quick.error != 0 && quick.error != trackconv::kInputPastEndOfFile &&
      quick.error != trackconv::kOverflow && quick.error != trackconv::kTypeMismatch) {
    __builtin_trap();
  }
  // The shortcut for plain fields must never change a result.
  const Reading general = Read(data, size, trackconv::PlainFieldShortcut::kSkip);
  if (quick.error != general.error ||
      (quick.error == 0 && quick.map.entries != general.map.entries)) {
    __builtin_trap();
  }
  return 0;
}
