#include "adconvh/hsc_import.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "trackconv/prq_writer.h"

namespace adconvh {
namespace {

// The PRQ commands a row of this format gives: none, the one effect byte 1 gives, a note, and
// the numbered commands 16-31 of effect bytes 192-207.
constexpr std::uint8_t kNoCommand = 255;
constexpr std::uint8_t kCommand10 = 10;
constexpr int kEffectForCommand10 = 1;  // on a cell without a note
constexpr std::uint8_t kNoteCommand = 11;
constexpr std::uint8_t kFirstNumberedCommand = 16;
constexpr int kFirstNumberedEffect = 192;
constexpr int kLastNumberedEffect = 207;
constexpr std::uint8_t kHscEndOfSong = 0xFF;  // in the order list
// Effect bytes 48-95 make entry (effect byte - 48) the channel's instrument.
constexpr int kFirstInstrumentEvent = 48;
constexpr int kLastInstrumentEvent = 95;
constexpr std::size_t kHscMostBytesRead =
    kHscInstrumentBlockBytes + kHscOrderListBytes +
    sizeof(HscRow) * trackconv::kPatternCount * trackconv::kRowsPerPattern;

using HscOrderList = std::array<std::uint8_t, kHscOrderListBytes>;
using HscInstrumentBlock = std::array<std::uint8_t, kHscInstrumentBlockBytes>;

// Marks of files that are no HSC module (which has no mark of its own): the AMD tracker's two
// at offset 1062 of its header, a standard MIDI file's at its start.
constexpr std::size_t kAmdMarkOffset = 1062;
constexpr std::array<std::string_view, 2> kAmdMarks{"<o\xEFQU\xEERoR", "MaDoKaN96"};
constexpr std::string_view kMidiMark = "MThd";

bool HoldsAt(const HscInstrumentBlock& block, std::size_t offset, std::string_view mark) {
  return std::equal(mark.begin(), mark.end(), block.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Converting another kind of file would give a silent song, or noise: a file too short for
// the instruments and the order list, a PRQ file, an AMD module or a MIDI file is refused.
void RefuseWhatIsNoHscModule(const HscInstrumentBlock& block, std::size_t bytesRead) {
  const auto& prq = trackconv::kPrqLeadingBytes;
  const bool isPrq = std::equal(prq.begin(), prq.end(), block.begin());
  const bool isAmd = std::any_of(kAmdMarks.begin(), kAmdMarks.end(), [&](std::string_view mark) {
    return HoldsAt(block, kAmdMarkOffset, mark);
  });
  if (bytesRead < kHscInstrumentBlockBytes + kHscOrderListBytes || isPrq || isAmd ||
      HoldsAt(block, 0, kMidiMark)) {
    trackconv::RaiseFatalError(trackconv::kTypeMismatch);
  }
}

// What reading a module gives besides its rows.
struct HscModuleParts {
  HscInstrumentBlock instrumentBlock;
  HscOrderList orderList;
  int patternsHeld = 0;       // of the first 20, those the file holds (in part or whole)
  bool morePatterns = false;  // whether the file goes on past the 20th (asked for only)
};

// Reads the module as the format lays it out: the instrument block, the order list (a file
// without them is refused), then the rows of the first 20 patterns, each handed to
// onRow(pattern, row, cells) as soon as it is read. With `lookPast`, one byte more is read to
// tell whether the file holds more patterns.
template <class OnRow>
HscModuleParts ReadHscRows(trackconv::ByteSource& module, OnRow onRow, bool lookPast = false) {
  trackconv::RecordReader reader(module, kHscMostBytesRead + (lookPast ? 1 : 0));
  HscModuleParts parts;
  std::size_t bytesRead = reader.Read(parts.instrumentBlock);
  bytesRead += reader.Read(parts.orderList);
  RefuseWhatIsNoHscModule(parts.instrumentBlock, bytesRead);
  HscRow source;
  for (int p = 0; p < trackconv::kPatternCount; ++p) {
    bool held = false;
    for (int r = 0; r < trackconv::kRowsPerPattern; ++r) {
      held = reader.Read(trackconv::RecordBytes(source)) != 0 || held;
      onRow(p, r, source);
    }
    if (held) parts.patternsHeld = p + 1;
  }
  if (lookPast) {
    std::array<std::uint8_t, 1> next{};
    parts.morePatterns = reader.Read(next) != 0;
  }
  return parts;
}

// Instrument k's registers in the instrument block: 12 bytes, carrier before modulator.
std::span<const std::uint8_t> HscInstrumentRecord(const HscInstrumentBlock& block, std::size_t k) {
  return std::span(block).subspan(k * kHscInstrumentBytes, kHscInstrumentBytes);
}

class HscImporter final : public trackconv::FormatImporter {
 public:
  void Convert(trackconv::ByteSource& module, trackconv::Workspace& workspace) override {
    ReadHscModule(workspace, channels_, module);
  }
  trackconv::InstrumentSurvey Survey(trackconv::ByteSource& module) override {
    return SurveyHscModule(module);
  }

 private:
  ChannelPatches channels_;
};

}  // namespace

std::optional<std::size_t> HscInstrumentChange(HscCell cell) {
  const int noteByte = cell.note;
  const int effectByte = cell.effect;
  std::optional<std::size_t> entry;
  // A note byte with bit 7 set changes the instrument; effect bytes 128-255 would name entries
  // the map does not have, so those leave the patch as it was.
  if (noteByte >= 128 && effectByte < static_cast<int>(trackconv::kInstrumentEntries)) {
    entry = static_cast<std::size_t>(effectByte);
  }
  // An instrument event in the effect byte comes after, and wins.
  if (effectByte >= kFirstInstrumentEvent && effectByte <= kLastInstrumentEvent) {
    entry = static_cast<std::size_t>(effectByte - kFirstInstrumentEvent);
  }
  return entry;
}

bool HscCellHasNote(HscCell cell) { return cell.note >= 1 && cell.note <= 126; }

trackconv::FmInstrument HscFmInstrument(std::span<const std::uint8_t> r) {
  // Carrier 20, modulator 20, carrier 40, modulator 40, carrier 60, modulator 60, carrier 80,
  // modulator 80, C0, carrier E0, modulator E0, then the slide byte.
  return trackconv::FmInstrument{
      {r[1], r[3], r[5], r[7], r[10]}, {r[0], r[2], r[4], r[6], r[9]}, r[8]};
}

trackconv::InstrumentSurvey SurveyHscModule(trackconv::ByteSource& module) {
  trackconv::InstrumentSurvey survey;
  // Channel k starts with entry k, as the translation's patches do.
  std::array<std::size_t, trackconv::kSourceChannels> entries{};
  for (std::size_t k = 0; k < entries.size(); ++k) entries[k] = k;
  const HscModuleParts parts = ReadHscRows(
      module,
      [&](int, int, const HscRow& source) {
        for (std::size_t k = 0; k < entries.size(); ++k) {
          const HscCell cell = source.cells[k];
          if (const std::optional<std::size_t> entry = HscInstrumentChange(cell)) {
            entries[k] = *entry;
          }
          if (HscCellHasNote(cell)) {
            trackconv::CountNote(survey, entries[k], static_cast<int>(k), cell.note);
          }
        }
      },
      /*lookPast=*/true);
  const auto songEnd = std::find(parts.orderList.begin(), parts.orderList.end(), kHscEndOfSong);
  const std::string patterns =
      parts.morePatterns
          ? "more than 20 patterns, 20 converted"
          : trackconv::Counted(static_cast<std::size_t>(parts.patternsHeld), "pattern") +
                " converted";
  survey.description =
      "HSC module, " + patterns + ", " +
      trackconv::Counted(static_cast<std::size_t>(songEnd - parts.orderList.begin()), "order") +
      " in the song";
  for (std::size_t k = 0; k < trackconv::kInstrumentEntries; ++k) {
    const std::span<const std::uint8_t> record = HscInstrumentRecord(parts.instrumentBlock, k);
    survey.records[k].assign(record.begin(), record.end());
    survey.sounds[k] = HscFmInstrument(record);
  }
  return survey;
}

trackconv::NoteCell TranslateHscCell(int k, HscCell cell, const trackconv::InstrumentMap& map,
                                     ChannelPatches& channels) {
  const int noteByte = cell.note;
  const int effectByte = cell.effect;
  std::int16_t& patch = channels.patches[static_cast<std::size_t>(k)];

  std::uint8_t command = kNoCommand;
  if (const std::optional<std::size_t> entry = HscInstrumentChange(cell)) {
    patch = map.entries[*entry];
  }
  if (effectByte == kEffectForCommand10 && noteByte == 0) command = kCommand10;
  if (HscCellHasNote(cell)) command = kNoteCommand;
  if (effectByte >= kFirstNumberedEffect && effectByte <= kLastNumberedEffect) {
    command = static_cast<std::uint8_t>(kFirstNumberedCommand + (effectByte & 15));
  }

  return trackconv::NoteCell{command, cell.note, trackconv::PatchNumberFor(patch)};
}

void ReadHscModule(trackconv::Workspace& workspace, ChannelPatches& channels,
                   trackconv::ByteSource& module) {
  for (std::size_t c = 0; c < channels.patches.size(); ++c) {
    channels.patches[c] = workspace.instruments.entries[c];
  }
  // Reading and translating alternate row by row: the channels' patches change in read order.
  const HscModuleParts parts = ReadHscRows(module, [&](int p, int r, const HscRow& source) {
    trackconv::PatternRow& row =
        workspace.grid.patterns[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)];
    trackconv::BlankRow(row);
    for (int k = 0; k < trackconv::kSourceChannels; ++k) {
      trackconv::StoreCell(row, k,
                           TranslateHscCell(k, source.cells[static_cast<std::size_t>(k)],
                                            workspace.instruments, channels));
    }
  });
  trackconv::FillOrderTable(workspace.header, parts.orderList);
}

std::unique_ptr<trackconv::FormatImporter> MakeHscImporter() {
  return std::make_unique<HscImporter>();
}

}  // namespace adconvh
