// The AMD import: a table and a module give a PRQ image or an error. Where the module is stored
// unpacked and can be packed, its packed form must give the same song and the same outcome.

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "adconva/amd_import.h"
#include "fuzz/fuzz_input.h"
#include "tests/module_builder.h"
#include "trackconv/prq_writer.h"
#include "trackconv/table_reader.h"

namespace {

struct Outcome {
  int error = 0;
  trackconv::PrqImage image{};
};

std::unique_ptr<Outcome> Convert(std::span<const std::uint8_t> table,
                                 std::span<const std::uint8_t> module) {
  auto outcome = std::make_unique<Outcome>();
  auto workspace = std::make_unique<trackconv::Workspace>();
  auto store = std::make_unique<adconva::AmdPatterns>();
  try {
    trackconv::MemorySource tableBytes(table);
    trackconv::ReadTableNumbers(tableBytes, workspace->instruments.entries);
    trackconv::MemorySource moduleBytes(module);
    adconva::ReadAmdModule(*workspace, *store, moduleBytes);
  } catch (const trackconv::FatalError& error) {
    outcome->error = error.number;
    return outcome;
  }
  outcome->image = trackconv::BuildPrqImage(workspace->song.header, workspace->song.grid);
  if (outcome->image[8] != 18 || outcome->image[6] != 19) __builtin_trap();
  return outcome;
}

constexpr std::size_t kVersionOffset = 1071;

// Any version byte but 16 and 17 ends the import at once. So that mutations reach the readers,
// most other values are read as one of the two; 240-255 stay as they are and show the refusal.
std::vector<std::uint8_t> WithAKnownVersion(std::span<const std::uint8_t> module) {
  std::vector<std::uint8_t> bytes(module.begin(), module.end());
  if (bytes.size() > kVersionOffset) {
    std::uint8_t& version = bytes[kVersionOffset];
    if (version != 16 && version != 17 && version < 240) version = 16 + (version & 1);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::TableAndModule input = fuzzing::SplitInput(data, size);
  const std::vector<std::uint8_t> moduleBytes = WithAKnownVersion(input.module);
  const auto unpacked = Convert(input.table, moduleBytes);

  if (moduleBytes.size() <= kVersionOffset || moduleBytes[kVersionOffset] != 16) return 0;
  const modules::AmdModuleBuilder module(moduleBytes);
  const std::optional<std::vector<std::uint8_t>> packed = module.PackedBytes();
  if (!packed) return 0;  // a cell the packed form cannot hold
  const auto repacked = Convert(input.table, *packed);
  if (repacked->error != unpacked->error || repacked->image != unpacked->image) __builtin_trap();
  return 0;
}
