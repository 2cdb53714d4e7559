#pragma once
// Composes AMD and HSC module files byte by byte: for the bundled examples, the tests and the
// fuzzers' seed corpora.

#include <cstdint>
#include <vector>

namespace modules {

/// The three bytes of an AMD cell from its fields.
struct AmdCellFields {
  int note = 0;        // 0-11 (12-15 are stored but read as 11)
  int octave = 0;      // 0-7
  int instrument = 0;  // 0-31
  int effect = 0;      // 0-15
  int parameter = 0;   // 0-127
};

class AmdModuleBuilder {
 public:
  static constexpr std::size_t kHeaderBytes = 1072;
  static constexpr std::size_t kRowBytes = 27;
  static constexpr std::size_t kPatternBytes = 64 * kRowBytes;

  /// A module with `patternCount` patterns of zero rows; the header says so and carries the
  /// version byte.
  explicit AmdModuleBuilder(int patternCount, std::uint8_t versionByte = 16);

  void SetOrder(std::size_t index, std::uint8_t pattern);
  void SetCellBytes(int pattern, int row, int channel, std::uint8_t b1, std::uint8_t b2,
                    std::uint8_t b3);
  void SetCell(int pattern, int row, int channel, const AmdCellFields& fields);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class HscModuleBuilder {
 public:
  static constexpr std::size_t kInstrumentBlockBytes = 1536;
  static constexpr std::size_t kOrderListBytes = 51;
  static constexpr std::size_t kRowBytes = 18;
  static constexpr std::size_t kPatternBytes = 64 * kRowBytes;

  /// A module with `patternCount` patterns of zero rows.
  explicit HscModuleBuilder(int patternCount = 20);

  void SetOrder(std::size_t index, std::uint8_t pattern);
  void SetCell(int pattern, int row, int channel, std::uint8_t note, std::uint8_t effect);
  void SetInstrumentByte(std::size_t offset, std::uint8_t value);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace modules
