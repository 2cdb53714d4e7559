// In-process figures: table loading throughput and the cost of each conversion step.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "adconva/amd_import.h"
#include "adconvh/hsc_import.h"
#include "tests/module_builder.h"
#include "trackconv/instrument_map.h"
#include "trackconv/prq_writer.h"
#include "trackconv/table_reader.h"

namespace {

// Appends whole lines until the text holds at least `bytes` characters, so the result can run past
// the request. The longest line, such as "127, 31" with its CR LF, takes 9 bytes, so the overshoot
// is at most 8 and the 16 spare bytes reserved avoid a reallocation.
std::string TableOfSize(std::size_t bytes) {
  std::string table;
  table.reserve(bytes + 16);
  int k = 0;
  while (table.size() < bytes) {
    table += std::to_string(k % 128) + ", " + std::to_string((k + 1) % 97) + "\r\n";
    ++k;
  }
  return table;
}

void BM_LoadTable(benchmark::State& state) {
  // The span below only views this string, which therefore has to outlive the loop.
  const std::string table = TableOfSize(static_cast<std::size_t>(state.range(0)));
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(table.data()),
                                            table.size()};
  for (auto _ : state) {
    // A fresh map and source each pass: no load starts from entries or a read position left by the
    // last.
    trackconv::InstrumentMap map;
    trackconv::MemorySource source(bytes);
    trackconv::ReadTableNumbers(source, map.entries);
    benchmark::DoNotOptimize(map);
  }
  // Counts the table's real size, which may exceed the requested argument.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(table.size()));
}
// Two sizes, 1 KiB and 25 MiB, set fixed cost per load against sustained throughput.
BENCHMARK(BM_LoadTable)->Arg(1 << 10)->Arg(25 << 20)->Unit(benchmark::kMillisecond);

void BM_ImportAmd(benchmark::State& state) {
  modules::AmdModuleBuilder module(20);
  for (int p = 0; p < 20; ++p) module.SetCell(p, 0, 0, {4, 4, 1, 4, 60});
  // Allocated once and reused, so the timing leaves out these allocations.
  auto workspace = std::make_unique<trackconv::Workspace>();
  auto store = std::make_unique<adconva::AmdPatterns>();
  for (auto _ : state) {
    trackconv::MemorySource source(module.bytes());
    adconva::ReadAmdModule(*workspace, *store, source);
    benchmark::DoNotOptimize(workspace->song.grid);
  }
}
BENCHMARK(BM_ImportAmd)->Unit(benchmark::kMicrosecond);

// The largest packed module: 65,535 stored tracks of 64 three-byte events (about 12.7 MB).
void BM_ImportPackedAmdLargest(benchmark::State& state) {
  modules::PackedAmdBuilder module(19);
  std::vector<std::uint8_t> events;
  for (int row = 0; row < 64; ++row) events.insert(events.end(), {0x00, 0x17, 0x16});
  for (int p = 0; p < 20; ++p) {
    // Gives each cell its own track, 0 to 179 (19 * 9 + 8); the remaining stored tracks are
    // referenced by no pattern.
    for (int c = 0; c < 9; ++c) module.SetTrackOf(p, c, static_cast<std::uint16_t>(p * 9 + c));
  }
  // The events alone come to 65,535 * 192 = 12,582,720 bytes.
  for (int t = 0; t < 65535; ++t) module.AddTrack(static_cast<std::uint16_t>(t), events);
  // Taken before the loop, so that assembling the module is not timed.
  const std::vector<std::uint8_t> bytes = module.bytes();
  auto workspace = std::make_unique<trackconv::Workspace>();
  auto store = std::make_unique<adconva::AmdPatterns>();
  for (auto _ : state) {
    trackconv::MemorySource source(bytes);
    adconva::ReadAmdModule(*workspace, *store, source);
    benchmark::DoNotOptimize(workspace->song.grid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ImportPackedAmdLargest)->Unit(benchmark::kMillisecond);

void BM_ImportHsc(benchmark::State& state) {
  modules::HscModuleBuilder module(20);
  auto workspace = std::make_unique<trackconv::Workspace>();
  for (auto _ : state) {
    // Declared inside the loop so that no import sees the patches of the one before, while the
    // workspace is reused.
    adconvh::ChannelPatches channels;
    trackconv::MemorySource source(module.bytes());
    adconvh::ReadHscModule(*workspace, channels, source);
    benchmark::DoNotOptimize(workspace->song.grid);
  }
}
BENCHMARK(BM_ImportHsc)->Unit(benchmark::kMicrosecond);

void BM_BuildPrqImage(benchmark::State& state) {
  // No importer runs here: the image is built from the header and grid as the workspace's
  // construction leaves them.
  auto workspace = std::make_unique<trackconv::Workspace>();
  for (auto _ : state) {
    const trackconv::PrqImage image =
        trackconv::BuildPrqImage(workspace->song.header, workspace->song.grid);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_BuildPrqImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
