/*
 * Builds AMD and HSC modules in memory as byte vectors that start out zeroed, with setters that
 * write at fixed offsets. The unpacked AMD and the HSC builders hold the whole file image, so it
 * can be read at any moment. The packed builder keeps header, track table and tracks apart and
 * joins them only when its bytes are asked for. PackedBytes links the two AMD forms: it reads the
 * cells back from the unpacked image, turns each channel into events and hands these to a packed
 * builder.
 */
#include "tests/module_builder.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace modules {
namespace {

constexpr std::size_t kAmdSongLengthOffset = 932;
constexpr std::size_t kAmdLastPatternOffset = 933;
constexpr std::size_t kAmdOrderListOffset = 934;
constexpr std::size_t kAmdMarkOffset = 1062;
constexpr std::string_view kAmdMark = "<o\xEFQU\xEERoR";  // the tracker's, in every module it saves
constexpr std::size_t kAmdVersionOffset = 1071;
constexpr std::uint8_t kAmdPackedVersion = 17;
constexpr int kAmdChannels = 9;
constexpr int kAmdRows = 64;
// Set in an event's first byte, this bit marks a run of empty rows whose length is in the low
// seven bits: 0x83 stands for three. That is why a run ends at 127.
constexpr std::uint8_t kEmptyRunBit = 0x80;
constexpr int kLongestEmptyRun = 127;

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

void PutAmdMark(std::vector<std::uint8_t>& header) {
  std::copy(kAmdMark.begin(), kAmdMark.end(),
            header.begin() + static_cast<std::ptrdiff_t>(kAmdMarkOffset));
}

// Where the cell of an unpacked module starts.
std::size_t AmdCellOffset(int pattern, int row, int channel) {
  // Pattern 1, row 2, channel 3 starts at 1072 + 1728 + 2 * 27 + 3 * 3 = 2863.
  return AmdModuleBuilder::kHeaderBytes +
         static_cast<std::size_t>(pattern) * AmdModuleBuilder::kPatternBytes +
         static_cast<std::size_t>(row) * AmdModuleBuilder::kRowBytes +
         static_cast<std::size_t>(channel) * 3;
}

// Low byte first: 0x1234 is stored as 34 12.
void AppendWord(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(Byte(value));
  bytes.push_back(Byte(value >> 8));
}

// One channel of one pattern as track events: cells as they are, empty cells as runs.
std::optional<std::vector<std::uint8_t>> PackChannel(const std::vector<std::uint8_t>& module,
                                                     int pattern, int channel) {
  // A channel with a cell in row 0 only gives that cell's three bytes and then 0xBF, a run of 63.
  // A wholly empty channel is the single byte 0xC0.
  std::vector<std::uint8_t> events;
  int emptyRun = 0;
  const auto endRun = [&] {
    // Called before every cell, so without this test two adjacent cells would get a run of length
    // zero between them.
    if (emptyRun > 0) events.push_back(Byte(kEmptyRunBit | emptyRun));
    emptyRun = 0;
  };
  for (int row = 0; row < kAmdRows; ++row) {
    const std::size_t at = AmdCellOffset(pattern, row, channel);
    std::uint8_t cell[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
      // Bytes past the end count as zero, so a pattern the header names but the module does not
      // hold packs as empty rows.
      if (at + i < module.size()) cell[i] = module[at + i];
    }
    if (cell[0] == 0 && cell[1] == 0 && cell[2] == 0) {
      if (++emptyRun == kLongestEmptyRun) endRun();
      continue;
    }
    // Stored as it is, this cell would read as a run of empty rows, so the whole packing is given
    // up.
    if ((cell[0] & kEmptyRunBit) != 0) return std::nullopt;
    endRun();
    events.insert(events.end(), cell, cell + 3);
  }
  // A run that reaches the last row has no cell after it to end it.
  endRun();
  return events;
}

}  // namespace

AmdModuleBuilder::AmdModuleBuilder(int patternCount, std::uint8_t versionByte)
    : bytes_(kHeaderBytes + static_cast<std::size_t>(patternCount) * kPatternBytes, 0) {
  PutAmdMark(bytes_);
  bytes_[kAmdLastPatternOffset] = Byte(patternCount - 1);
  bytes_[kAmdVersionOffset] = versionByte;
}

AmdModuleBuilder::AmdModuleBuilder(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
  // The image is never shorter than the header, which the unchecked writes to header bytes rely
  // on.
  if (bytes_.size() < kHeaderBytes) bytes_.resize(kHeaderBytes, 0);
}

// Changes the header's claim only; no pattern is added or dropped. PackedBytes goes by this byte,
// not by the size of the module.
void AmdModuleBuilder::SetLastPatternByte(std::uint8_t lastPattern) {
  bytes_[kAmdLastPatternOffset] = lastPattern;
}

void AmdModuleBuilder::SetInstrument(int k, std::string_view name,
                                     const std::array<std::uint8_t, 11>& registers) {
  // A record is 23 name bytes and 11 registers. Record 1 starts at 48, and record 26 at 898 ends
  // just before the song length at 932.
  const std::size_t record = 48 + 34 * static_cast<std::size_t>(k - 1);
  for (std::size_t i = 0; i < 23; ++i) {
    // A longer name is cut at 23 bytes.
    bytes_.at(record + i) = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0xFF;
  }
  std::copy(registers.begin(), registers.end(),
            bytes_.begin() + static_cast<std::ptrdiff_t>(record + 23));
}

void AmdModuleBuilder::SetSongLength(std::uint8_t length) { bytes_[kAmdSongLengthOffset] = length; }

void AmdModuleBuilder::SetOrder(std::size_t index, std::uint8_t pattern) {
  // The index should stay within 0-127: 128 would land on the mark at 1062, and at() throws only
  // past the end of the whole module.
  bytes_.at(kAmdOrderListOffset + index) = pattern;
}

void AmdModuleBuilder::SetCellBytes(int pattern, int row, int channel, std::uint8_t b1,
                                    std::uint8_t b2, std::uint8_t b3) {
  const std::size_t at = AmdCellOffset(pattern, row, channel);
  bytes_.at(at) = b1;
  bytes_.at(at + 1) = b2;
  bytes_.at(at + 2) = b3;
}

void AmdModuleBuilder::SetCell(int pattern, int row, int channel, const AmdCellFields& fields) {
  // The instrument is split: its low four bits share the second byte with the effect, its fifth
  // bit is bit 0 of the third. Pitch 1, octave 3, instrument 17, effect 2, parameter 5 become 0A
  // 12 17.
  SetCellBytes(
      pattern, row, channel, Byte(fields.parameter << 1),
      Byte(((fields.instrument & 15) << 4) | (fields.effect & 15)),
      Byte((fields.pitch << 4) | ((fields.octave & 7) << 1) | ((fields.instrument >> 4) & 1)));
}

std::optional<std::vector<std::uint8_t>> AmdModuleBuilder::PackedBytes() const {
  const int lastPattern = bytes_[kAmdLastPatternOffset];
  PackedAmdBuilder packed(Byte(lastPattern));
  std::map<std::string, std::uint16_t> numberOfTrack;  // events as bytes -> track number
  for (int p = 0; p <= lastPattern; ++p) {
    for (int c = 0; c < kAmdChannels; ++c) {
      const std::optional<std::vector<std::uint8_t>> events = PackChannel(bytes_, p, c);
      if (!events) return std::nullopt;
      // The size is taken before the insertion, so tracks are numbered 0, 1, 2 in order of first
      // appearance. Two empty patterns give 18 table entries that all name track 0.
      const auto [entry, isNew] =
          numberOfTrack.try_emplace(std::string(events->begin(), events->end()),
                                    static_cast<std::uint16_t>(numberOfTrack.size()));
      if (isNew) packed.AddTrack(entry->second, *events);
      packed.SetTrackOf(p, c, entry->second);
    }
  }
  std::vector<std::uint8_t> bytes = packed.bytes();
  // The header as it is, the order list and the uninterpreted bytes too; only the version changes.
  std::copy_n(bytes_.begin(), kAmdVersionOffset, bytes.begin());
  return bytes;
}

// The addition is done in int, so a last pattern of 255 gives 256 * 9 entries instead of wrapping
// to none.
PackedAmdBuilder::PackedAmdBuilder(std::uint8_t lastPattern)
    : header_(AmdModuleBuilder::kHeaderBytes, 0),
      table_(static_cast<std::size_t>(lastPattern + 1) * kAmdChannels, 0) {
  PutAmdMark(header_);
  header_[kAmdLastPatternOffset] = lastPattern;
  header_[kAmdVersionOffset] = kAmdPackedVersion;
}

void PackedAmdBuilder::SetOrder(std::size_t index, std::uint8_t pattern) {
  header_.at(kAmdOrderListOffset + index) = pattern;
}

// The number is not checked against the tracks added, so an entry may name a track that comes
// later or not at all.
void PackedAmdBuilder::SetTrackOf(int pattern, int channel, std::uint16_t trackNumber) {
  table_.at(static_cast<std::size_t>(pattern) * kAmdChannels + static_cast<std::size_t>(channel)) =
      trackNumber;
}

void PackedAmdBuilder::AddTrack(std::uint16_t trackNumber,
                                const std::vector<std::uint8_t>& events) {
  // Neither duplicate numbers nor events that do not fill 64 rows are refused.
  AppendWord(tracks_, trackNumber);
  tracks_.insert(tracks_.end(), events.begin(), events.end());
  ++tracksAdded_;
}

void PackedAmdBuilder::SetTrackCount(std::uint16_t count) { statedCount_ = count; }

std::vector<std::uint8_t> PackedAmdBuilder::bytes() const {
  std::vector<std::uint8_t> bytes = header_;
  for (const std::uint16_t number : table_) AppendWord(bytes, number);
  // A stated count replaces this word only; every added track is still written. With one pattern
  // and one wholly empty track the file has 1072 + 18 + 2 + 3 = 1095 bytes.
  AppendWord(bytes, statedCount_.value_or(tracksAdded_));
  bytes.insert(bytes.end(), tracks_.begin(), tracks_.end());
  return bytes;
}

// One pattern makes 1536 + 51 + 1152 = 2739 bytes. The zeroed order list names pattern 0
// throughout.
HscModuleBuilder::HscModuleBuilder(int patternCount)
    : bytes_(kInstrumentBlockBytes + kOrderListBytes +
                 static_cast<std::size_t>(patternCount) * kPatternBytes,
             0) {}

void HscModuleBuilder::SetOrder(std::size_t index, std::uint8_t pattern) {
  // Index 51 would already be the first byte of pattern 0.
  bytes_.at(kInstrumentBlockBytes + index) = pattern;
}

void HscModuleBuilder::SetCell(int pattern, int row, int channel, std::uint8_t note,
                               std::uint8_t effect) {
  // A cell is two bytes, so pattern 1, row 0, channel 2 is at 1587 + 1152 + 4 = 2743.
  const std::size_t at =
      kInstrumentBlockBytes + kOrderListBytes + static_cast<std::size_t>(pattern) * kPatternBytes +
      static_cast<std::size_t>(row) * kRowBytes + static_cast<std::size_t>(channel) * 2;
  bytes_.at(at) = note;
  bytes_.at(at + 1) = effect;
}

void HscModuleBuilder::SetInstrumentByte(std::size_t offset, std::uint8_t value) {
  // The instrument block opens the file, so the offset counts from the file's start; from 1536 on
  // it would reach the order list.
  bytes_.at(offset) = value;
}

}  // namespace modules
