// Writes the bundled example song, as an AMD module (stored unpacked and packed) and as an HSC
// module, and a TAB file for all three:
//   compose_examples <directory>
// The modules play the same short tune: a melody, a bass line and a held chord.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/module_builder.h"

namespace {

struct TuneNote {
  int row;
  int note;  // 0 = C ... 11 = B
  int octave;
};

constexpr int kC = 0, kD = 2, kE = 4, kF = 5, kG = 7;

// Two patterns of a well-known folk melody, one quarter note every four rows.
std::vector<TuneNote> Melody(int pattern) {
  const int first[] = {kE, kE, kF, kG, kG, kF, kE, kD, kC, kC, kD, kE, kE, kD, kD};
  const int second[] = {kE, kE, kF, kG, kG, kF, kE, kD, kC, kC, kD, kE, kD, kC, kC};
  std::vector<TuneNote> notes;
  for (int i = 0; i < 15; ++i) notes.push_back({4 * i, pattern == 0 ? first[i] : second[i], 4});
  return notes;
}

std::vector<TuneNote> Bass(int pattern) {
  const int roots[] = {kC, kG, kC, kG, kC, kG, kC, kC};
  std::vector<TuneNote> notes;
  for (int i = 0; i < 8; ++i) notes.push_back({8 * i, (pattern == 1 && i == 7) ? kC : roots[i], 2});
  return notes;
}

// The three instruments' registers, in the AMD record's order: modulator 20, 40, 60, 80, E0,
// carrier 20, 40, 60, 80, E0, then C0. A flute that holds its note, a plucked bass that fades,
// strings that swell in (additive, slow attack).
constexpr std::array<std::uint8_t, 11> kFlute{0x21, 0x1A, 0xF1, 0x12, 0,   0x21,
                                              0x00, 0x92, 0x14, 0,    0x06};
constexpr std::array<std::uint8_t, 11> kBass{0x01, 0x12, 0xF4, 0x73, 0,   0x01,
                                             0x00, 0xF3, 0x88, 0,    0x04};
constexpr std::array<std::uint8_t, 11> kStrings{0x21, 0x10, 0x51, 0x13, 0,   0x21,
                                                0x00, 0x41, 0x13, 0,    0x01};

// AMD pitches count from 1 (C); 0 is no note.
modules::AmdModuleBuilder ComposeAmd() {
  modules::AmdModuleBuilder song(2);
  song.SetInstrument(1, "Flute", kFlute);
  song.SetInstrument(2, "Bass", kBass);
  song.SetInstrument(3, "Strings", kStrings);
  for (std::size_t i = 0; i < 4; ++i) song.SetOrder(i, static_cast<std::uint8_t>(i % 2));
  song.SetSongLength(4);
  for (int p = 0; p < 2; ++p) {
    for (const TuneNote& n : Melody(p)) song.SetCell(p, n.row, 0, {n.note + 1, n.octave, 1, 0, 0});
    for (const TuneNote& n : Bass(p)) song.SetCell(p, n.row, 1, {n.note + 1, n.octave, 2, 0, 0});
    song.SetCell(p, 0, 2, {kC + 1, 3, 3, 4, 40});  // a chord voice with a volume setting
    song.SetCell(p, 0, 3, {kE + 1, 3, 3, 0, 0});
    song.SetCell(p, 0, 4, {kG + 1, 3, 3, 0, 0});
    song.SetCell(p, 62, 0, {0, 0, 1, 6, 0});  // the melody's last note released
  }
  return song;
}

// An HSC record of the same registers: carrier 20, modulator 20, carrier 40, modulator 40,
// carrier 60, modulator 60, carrier 80, modulator 80, C0, carrier E0, modulator E0, slide.
void SetHscInstrument(modules::HscModuleBuilder& song, std::size_t k,
                      const std::array<std::uint8_t, 11>& r) {
  const std::array<std::uint8_t, 12> record{r[5], r[0], r[6],  r[1], r[7], r[2],
                                            r[8], r[3], r[10], r[9], r[4], 0};
  for (std::size_t i = 0; i < record.size(); ++i) song.SetInstrumentByte(12 * k + i, record[i]);
}

std::vector<std::uint8_t> ComposeHsc() {
  modules::HscModuleBuilder song(2);
  SetHscInstrument(song, 1, kFlute);
  SetHscInstrument(song, 2, kBass);
  SetHscInstrument(song, 3, kStrings);
  for (std::size_t i = 0; i < 4; ++i) song.SetOrder(i, static_cast<std::uint8_t>(i % 2));
  const auto key = [](const TuneNote& n) {
    return static_cast<std::uint8_t>(12 * n.octave + n.note + 1);
  };
  for (int p = 0; p < 2; ++p) {
    for (const TuneNote& n : Melody(p)) song.SetCell(p, n.row, 0, key(n), 0);
    for (const TuneNote& n : Bass(p)) song.SetCell(p, n.row, 1, key(n), 0);
    song.SetCell(p, 0, 2, key({0, kC, 3}), 0);
    song.SetCell(p, 0, 3, key({0, kE, 3}), 0);
    song.SetCell(p, 0, 4, key({0, kG, 3}), 0);
    song.SetCell(p, 62, 0, 0, 1);  // the melody's last note released
  }
  // The first notes choose their instruments: 48 + instrument number in the effect byte.
  song.SetCell(0, 0, 0, 12 * 4 + kE + 1, 48 + 1);
  song.SetCell(0, 0, 1, 12 * 2 + kC + 1, 48 + 2);
  song.SetCell(0, 0, 2, 12 * 3 + kC + 1, 48 + 3);
  song.SetCell(0, 0, 3, 12 * 3 + kE + 1, 48 + 3);
  song.SetCell(0, 0, 4, 12 * 3 + kG + 1, 48 + 3);
  song.SetCell(0, 0, 5, 0, 192 + 10);  // a volume setting on an empty channel
  return song.bytes();
}

// General MIDI patches: 0 piano, 73 flute, 32 acoustic bass, 48 string ensemble, the rest piano.
constexpr char kTable[] =
    "0, 73, 32, 48\r\n"
    "0, 0, 0, 0\r\n"
    "0, 0, 0, 0\r\n"
    "0, 0, 0, 0\r\n";

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::puts("usage: compose_examples <directory>");
    return 2;
  }
  const std::string directory = argv[1];
  const modules::AmdModuleBuilder amdSong = ComposeAmd();
  const std::vector<std::uint8_t>& amd = amdSong.bytes();
  const std::vector<std::uint8_t> packed = amdSong.PackedBytes().value();
  const std::vector<std::uint8_t> hsc = ComposeHsc();
  const bool written = WriteFile(directory + "/demo.amd", amd.data(), amd.size()) &&
                       WriteFile(directory + "/demo-packed.amd", packed.data(), packed.size()) &&
                       WriteFile(directory + "/demo.hsc", hsc.data(), hsc.size()) &&
                       WriteFile(directory + "/demo.tab", kTable, sizeof kTable - 1);
  if (!written) std::puts("compose_examples: cannot write the example files");
  return written ? 0 : 1;
}
