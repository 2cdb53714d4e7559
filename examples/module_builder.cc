/*
 * Composes module files in memory as one zero-filled byte vector, sized by the constructor for the
 * header blocks and the given number of patterns. The setters then overwrite single bytes at
 * computed offsets and never grow the vector, so the pattern count has to be right from the start.
 * Writes go through at(), which throws std::out_of_range beyond the end of the file. AMD cells
 * take three bytes and HSC cells two, stored pattern by pattern, row by row, channel by channel.
 */
#include "examples/module_builder.h"

namespace modules {
namespace {

constexpr std::size_t kAmdPatternCountOffset = 933;
constexpr std::size_t kAmdOrderListOffset = 934;
constexpr std::size_t kAmdVersionOffset = 1071;

// Keeps the low eight bits, so 300 becomes 44.
std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

AmdModuleBuilder::AmdModuleBuilder(int patternCount, std::uint8_t versionByte)
    : bytes_(kHeaderBytes + static_cast<std::size_t>(patternCount) * kPatternBytes, 0) {
  bytes_[kAmdPatternCountOffset] = Byte(patternCount);
  bytes_[kAmdVersionOffset] = versionByte;
}

void AmdModuleBuilder::SetOrder(std::size_t index, std::uint8_t pattern) {
  bytes_.at(kAmdOrderListOffset + index) = pattern;
}

void AmdModuleBuilder::SetCellBytes(int pattern, int row, int channel, std::uint8_t b1,
                                    std::uint8_t b2, std::uint8_t b3) {
  // Pattern 1, row 2, channel 3 is at 1072 + 1728 + 54 + 9 = 2863.
  const std::size_t at = kHeaderBytes + static_cast<std::size_t>(pattern) * kPatternBytes +
                         static_cast<std::size_t>(row) * kRowBytes +
                         static_cast<std::size_t>(channel) * 3;
  bytes_.at(at) = b1;
  bytes_.at(at + 1) = b2;
  bytes_.at(at + 2) = b3;
}

// The instrument is split: its low four bits go to the top of the second byte, its fifth bit to
// bit 0 of the third. Note 12, octave 7, instrument 17, effect 4, parameter 63 give 0x7E, 0x14,
// 0xCF.
void AmdModuleBuilder::SetCell(int pattern, int row, int channel, const AmdCellFields& fields) {
  SetCellBytes(
      pattern, row, channel, Byte(fields.parameter << 1),
      Byte(((fields.instrument & 15) << 4) | (fields.effect & 15)),
      Byte((fields.note << 4) | ((fields.octave & 7) << 1) | ((fields.instrument >> 4) & 1)));
}

HscModuleBuilder::HscModuleBuilder(int patternCount)
    : bytes_(kInstrumentBlockBytes + kOrderListBytes +
                 static_cast<std::size_t>(patternCount) * kPatternBytes,
             0) {}

void HscModuleBuilder::SetOrder(std::size_t index, std::uint8_t pattern) {
  bytes_.at(kInstrumentBlockBytes + index) = pattern;
}

void HscModuleBuilder::SetCell(int pattern, int row, int channel, std::uint8_t note,
                               std::uint8_t effect) {
  // Pattern 0, row 1, channel 3 is at 1536 + 51 + 18 + 6 = 1611.
  const std::size_t at =
      kInstrumentBlockBytes + kOrderListBytes + static_cast<std::size_t>(pattern) * kPatternBytes +
      static_cast<std::size_t>(row) * kRowBytes + static_cast<std::size_t>(channel) * 2;
  bytes_.at(at) = note;
  bytes_.at(at + 1) = effect;
}

void HscModuleBuilder::SetInstrumentByte(std::size_t offset, std::uint8_t value) {
  bytes_.at(offset) = value;
}

}  // namespace modules
