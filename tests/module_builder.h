#pragma once
// Composes AMD and HSC module files byte by byte: for the bundled examples, the tests and the
// fuzzers' seed corpora.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace modules {

/// The three bytes of an AMD cell from its fields.
struct AmdCellFields {
  int pitch = 0;       // 0 = no note, 1 = C ... 12 = B (13-15 are stored but read as B)
  int octave = 0;      // 0-7
  int instrument = 0;  // 0-31
  int effect = 0;      // 0-15
  int parameter = 0;   // 0-127; a packed module can hold 0-63 only
};

class AmdModuleBuilder {
 public:
  static constexpr std::size_t kHeaderBytes = 1072;
  static constexpr std::size_t kRowBytes = 27;
  static constexpr std::size_t kPatternBytes = 64 * kRowBytes;

  /// A module of `patternCount` (1-256) patterns of empty rows, stored row after row. Its header
  /// names the last pattern (patternCount - 1) and carries the version byte.
  explicit AmdModuleBuilder(int patternCount, std::uint8_t versionByte = 16);
  /// A module of the given bytes, completed with zero bytes to a whole header.
  explicit AmdModuleBuilder(std::vector<std::uint8_t> bytes);

  void SetLastPatternByte(std::uint8_t lastPattern);
  /// Byte 932, the number of orders the song plays; 0 (as built) leaves it unsaid.
  void SetSongLength(std::uint8_t length);
  void SetOrder(std::size_t index, std::uint8_t pattern);
  void SetCellBytes(int pattern, int row, int channel, std::uint8_t b1, std::uint8_t b2,
                    std::uint8_t b3);
  void SetCell(int pattern, int row, int channel, const AmdCellFields& fields);
  /// Instrument k's record (1-26): its name, padded with 0xFF as the tracker pads it, and its
  /// 11 register bytes (modulator 20, 40, 60, 80, E0, carrier the same, C0).
  void SetInstrument(int k, std::string_view name, const std::array<std::uint8_t, 11>& registers);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  /// The same song as a packed module (version 17): each distinct channel is stored once as a
  /// track that every pattern channel holding it names. Empty if a cell cannot be packed
  /// (a first byte with bit 7 set, that is a parameter above 63).
  std::optional<std::vector<std::uint8_t>> PackedBytes() const;

 private:
  std::vector<std::uint8_t> bytes_;
};

/// A packed AMD module put together entry by entry and track by track, damaged if need be.
class PackedAmdBuilder {
 public:
  /// Byte 933 (the last pattern) and a track table of (lastPattern + 1) x 9 entries, all 0.
  explicit PackedAmdBuilder(std::uint8_t lastPattern);

  void SetOrder(std::size_t index, std::uint8_t pattern);
  void SetTrackOf(int pattern, int channel, std::uint16_t trackNumber);
  /// Appends a stored track: its number, then its event bytes exactly as given.
  void AddTrack(std::uint16_t trackNumber, const std::vector<std::uint8_t>& events);
  /// The track count the file states; without this call, the number of tracks added.
  void SetTrackCount(std::uint16_t count);

  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<std::uint8_t> header_;
  std::vector<std::uint16_t> table_;
  std::vector<std::uint8_t> tracks_;
  std::uint16_t tracksAdded_ = 0;
  std::optional<std::uint16_t> statedCount_;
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
