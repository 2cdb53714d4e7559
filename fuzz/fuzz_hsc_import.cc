// The HSC import: a table and a module give a PRQ image or an error.

#include <memory>

#include "adconvh/hsc_import.h"
#include "fuzz/fuzz_input.h"
#include "trackconv/prq_writer.h"
#include "trackconv/table_reader.h"

// Fills one fresh workspace from the table, then the module, and builds the image from its song;
// anything thrown but a FatalError escapes and ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::TableAndModule input = fuzzing::SplitInput(data, size);
  auto workspace = std::make_unique<trackconv::Workspace>();
  adconvh::ChannelPatches channels;
  try {
    trackconv::MemorySource table(input.table);
    trackconv::ReadTableNumbers(table, workspace->instruments.entries);
    trackconv::MemorySource module(input.module);
    adconvh::ReadHscModule(*workspace, channels, module);
  } catch (const trackconv::FatalError&) {
    // A refused input is a valid outcome; the workspace may be half filled, so no image is built.
    return 0;
  }
  const trackconv::PrqImage image =
      trackconv::BuildPrqImage(workspace->song.header, workspace->song.grid);
  if (image[8] != 18 || image[6] != 19) __builtin_trap();
  return 0;
}
