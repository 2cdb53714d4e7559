// The table loader: any bytes give a map or one of the loader's errors, nothing else.

#include <cstdint>

#include "trackconv/instrument_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trackconv::InstrumentMap map;
  trackconv::MemorySource source({data, size});
  try {
    trackconv::ReadInstrumentTable(source, map);
  } catch (const trackconv::FatalError& error) {
    if (error.number != trackconv::kInputPastEndOfFile && error.number != trackconv::kOverflow &&
        error.number != trackconv::kTypeMismatch) {
      __builtin_trap();
    }
  }
  return 0;
}
