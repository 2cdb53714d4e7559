// Writes the fuzzers' seed corpora: make_seeds <directory>
// Each target gets a folder of small, valid and nearly valid inputs.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/module_builder.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and control bytes as given, and the string's own length carries NULs
// through. A second run overwrites the seeds of the same number.
void Write(const fs::path& folder, int index, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / ("seed-" + std::to_string(index)), std::ios::binary) << bytes;
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The two-byte table length, the table, then the module.
std::string Pair(const std::string& table, const std::vector<std::uint8_t>& module) {
  // The length goes low byte first, as SplitInput reads it: 12 bytes of table give 0x0C, 0x00. Two
  // bytes hold lengths up to 65,535.
  std::string input;
  input += static_cast<char>(table.size() & 0xFF);
  input += static_cast<char>(table.size() >> 8);
  return input + table + AsString(module);
}

// Each entry becomes a table seed, and main also picks some by index for the module seeds, so
// reordering changes those pairs. In the entry with a NUL, the length 6 keeps what follows the
// NUL, and the split literal keeps the 9 from being read as part of the \x1A escape.
const std::vector<std::string> kTables = {
    "10\r\n20\r\n30\r\n",
    "0, 73, 32, 48\r\n0, 0, 0, 0\r\n",
    "&H7F, &h7f, &HFFFF, &O17, &17, &H-5\r\n",
    "2.5, 3.5, 1E2, 1D2, 12ABC, ABC, 5E, -0.5\r\n",
    "5%, 2.0%, 5&, 40000&, 5!, 5#\r\n",
    "1\n2\n3\n",
    "1\t2,\r\n,,\r\n\r\n",
    std::string(" \0 5\x1A"
                "9",
                6),
    "32767,-32768,00000000000000000000012,1.00000000000000000001E5\r\n",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];

  int n = 0;
  for (const std::string& table : kTables) Write(root / "table", n++, table);

  modules::AmdModuleBuilder amd(3);
  for (std::size_t i = 0; i < 8; ++i) amd.SetOrder(i, static_cast<std::uint8_t>(i % 3));
  amd.SetCell(0, 0, 0, {4, 4, 1, 0, 0});
  amd.SetCell(1, 5, 3, {12, 7, 17, 4, 63});
  amd.SetCell(2, 63, 8, {15, 0, 31, 6, 0});
  amd.SetCell(2, 10, 4, {0, 7, 2, 0, 0});  // no note, an octave left behind
  std::vector<std::uint8_t> truncated = amd.bytes();
  truncated.resize(1072 + 1728 + 100);
  const std::vector<std::uint8_t> packed = amd.PackedBytes().value();
  std::vector<std::uint8_t> packedCut = packed;
  packedCut.resize(packed.size() - 7);

  // A packed module with damage of every kind: runs past the last row, runs of 0, a repeated
  // number, a track no entry names, an entry no track carries, and a count that is too large.
  modules::PackedAmdBuilder damaged(1);
  damaged.SetTrackOf(0, 0, 1);
  damaged.SetTrackOf(1, 4, 1);
  damaged.SetTrackOf(0, 3, 40);
  damaged.AddTrack(1, {0x01, 0x17, 0x16, 0x80, 0xFF});
  damaged.AddTrack(9, {0xBF, 0x02, 0x24, 0x46});
  damaged.AddTrack(1, {0x85, 0x10, 0x20, 0x30, 0xC0});
  damaged.SetTrackCount(7);

  modules::AmdModuleBuilder unpackedTwenty(25);
  for (int p = 0; p < 25; ++p) unpackedTwenty.SetCell(p, p, p % 9, {p % 13, 3, p, 4, p});

  n = 0;
  Write(root / "amd", n++, Pair(kTables[0], amd.bytes()));
  Write(root / "amd", n++, Pair(kTables[1], truncated));
  Write(root / "amd", n++, Pair(kTables[2], modules::AmdModuleBuilder(1).bytes()));
  Write(root / "amd", n++, Pair(kTables[3], modules::AmdModuleBuilder(2, 15).bytes()));
  Write(root / "amd", n++, Pair("300\r\n", modules::AmdModuleBuilder(1).bytes()));
  Write(root / "amd", n++, Pair(kTables[0], packed));
  Write(root / "amd", n++, Pair(kTables[1], packedCut));
  Write(root / "amd", n++, Pair(kTables[0], damaged.bytes()));
  Write(root / "amd", n++, Pair(kTables[0], unpackedTwenty.bytes()));
  Write(root / "amd", n++, Pair(kTables[0], unpackedTwenty.PackedBytes().value()));

  modules::HscModuleBuilder hsc(2);
  for (std::size_t i = 0; i < 8; ++i) hsc.SetOrder(i, static_cast<std::uint8_t>(i % 2));
  hsc.SetCell(0, 0, 0, 49, 50);
  hsc.SetCell(0, 1, 3, 0x85, 5);
  hsc.SetCell(1, 7, 8, 0, 200);
  hsc.SetCell(1, 8, 8, 0, 1);
  n = 0;
  Write(root / "hsc", n++, Pair(kTables[0], hsc.bytes()));
  Write(root / "hsc", n++, Pair(kTables[1], modules::HscModuleBuilder(20).bytes()));
  Write(root / "hsc", n++, Pair(kTables[4], std::vector<std::uint8_t>(1600, 0)));
  Write(root / "hsc", n++, Pair("1, 2, 300\r\n", hsc.bytes()));

  // The listing's: a byte that picks the format (even AMD, odd HSC), then the module.
  const auto withFormat = [](char format, const std::vector<std::uint8_t>& module) {
    return std::string(1, format) + AsString(module);
  };
  n = 0;
  Write(root / "listing", n++, withFormat(0, amd.bytes()));
  Write(root / "listing", n++, withFormat(0, packed));
  Write(root / "listing", n++, withFormat(0, unpackedTwenty.bytes()));
  Write(root / "listing", n++, withFormat(0, damaged.bytes()));
  Write(root / "listing", n++, withFormat(1, hsc.bytes()));
  Write(root / "listing", n++, withFormat(1, modules::HscModuleBuilder(20).bytes()));

  // The preview's: the format's byte, then a table and a module as the importers' seeds pair
  // them, with moves in the table.
  n = 0;
  Write(root / "preview", n++, std::string(1, 0) + Pair(kTables[0], amd.bytes()));
  Write(root / "preview", n++, std::string(1, 0) + Pair("0, 33+12, 48-24, 166\r\n", packed));
  Write(root / "preview", n++, std::string(1, 0) + Pair(kTables[1], unpackedTwenty.bytes()));
  Write(root / "preview", n++, std::string(1, 1) + Pair(kTables[0], hsc.bytes()));
  Write(root / "preview", n++, std::string(1, 1) + Pair("1+48, 2-48, 130\r\n", hsc.bytes()));

  n = 0;
  for (const char* tail : {"song.amd out.prq t.tab", "/?", "", "   ", "A", "\t", "A\tB C",
                           "  a  b   c d  ", "C:X LPT1: \"*?\"", "X.AMD Y.PRQ\r junk", "--help",
                           "--VERSION", "a\\b\\c.amd /tmp/x.prq ../t.tab"}) {
    Write(root / "tail", n++, tail);
  }
  return 0;
}
