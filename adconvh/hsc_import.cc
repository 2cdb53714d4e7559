#include "adconvh/hsc_import.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "trackconv/chip_pitch.h"
#include "trackconv/module_kinds.h"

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
constexpr std::uint8_t kHscEndOfSong = trackconv::kHscEndOfOrders;
constexpr std::uint8_t kOrderJumpMark = trackconv::kHscJumpMark;
// Effect bytes 48-95 make entry (effect byte - 48) the channel's instrument.
constexpr int kFirstInstrumentEvent = 48;
constexpr int kLastInstrumentEvent = 95;
constexpr std::size_t kHscMostBytesRead =
    kHscInstrumentBlockBytes + kHscOrderListBytes +
    sizeof(HscRow) * trackconv::kPatternCount * trackconv::kRowsPerPattern;

using HscOrderList = std::array<std::uint8_t, kHscOrderListBytes>;
static_assert(kHscInstrumentBlockBytes + kHscOrderListBytes == trackconv::kHscHeadBytes);
static_assert(sizeof(HscRow) * trackconv::kRowsPerPattern == trackconv::kHscPatternBytes);
using HscInstrumentBlock = std::array<std::uint8_t, kHscInstrumentBlockBytes>;

// Converting another kind of file would give a silent song, or noise: what cannot begin an HSC
// module is refused, and so is a file whose patterns no HSC player would play.
void RefuseWhatIsNoHscModule(const HscInstrumentBlock& block, std::size_t bytesRead) {
  if (trackconv::IsNoHscModule(block, bytesRead))
    trackconv::RaiseFatalError(trackconv::kTypeMismatch);
}

void Refuse(bool refused) {
  if (refused) trackconv::RaiseFatalError(trackconv::kTypeMismatch);
}

// What reading a module gives besides its rows.
struct HscModuleParts {
  HscInstrumentBlock instrumentBlock;
  HscOrderList orderList;
  int patternsHeld = 0;       // of the first 20, those the file holds (in part or whole)
  bool morePatterns = false;  // whether the file goes on past the 20th (asked for only)
};

// Reads the module as the format lays it out: the instrument block, the order list (a file
// without them is refused), then the rows of the first 20 patterns, each handed to every walk's
// Row(pattern, row, cells, instrument block) as soon as it is read. From the first row the file
// no longer holds a byte of, every row is zero: that row goes to RowsPastTheEnd (same
// arguments) instead, which stands for it and every row after it, to the 20th pattern's end.
// With `lookPast`, one byte more is read to tell whether the file holds more patterns.
template <class... Walks>
HscModuleParts ReadHscRows(trackconv::ByteSource& module, bool lookPast, Walks&... walks) {
  trackconv::RecordReader reader(module, kHscMostBytesRead + (lookPast ? 1 : 0));
  HscModuleParts parts;
  std::size_t bytesRead = reader.Read(parts.instrumentBlock);
  bytesRead += reader.Read(parts.orderList);
  RefuseWhatIsNoHscModule(parts.instrumentBlock, bytesRead);
  trackconv::HscModuleCheck check(parts.orderList);
  // A pattern at a time; the rows a short file leaves out are zero.
  std::array<HscRow, trackconv::kRowsPerPattern> rows;
  for (int p = 0; p < trackconv::kPatternCount; ++p) {
    const std::size_t filled = reader.Read(trackconv::RecordBytes(rows));
    Refuse(check.Refuses(p, trackconv::RecordBytes(rows), filled));
    const auto rowsHeld = static_cast<int>((filled + sizeof(HscRow) - 1) / sizeof(HscRow));
    for (int r = 0; r < rowsHeld; ++r) {
      (walks.Row(p, r, rows[static_cast<std::size_t>(r)], parts.instrumentBlock), ...);
    }
    if (rowsHeld != 0) parts.patternsHeld = p + 1;
    if (rowsHeld < trackconv::kRowsPerPattern) {
      Refuse(check.RefusesTheWhole());
      const HscRow& zero = rows[static_cast<std::size_t>(rowsHeld)];
      (walks.RowsPastTheEnd(p, rowsHeld, zero, parts.instrumentBlock), ...);
      return parts;  // nothing more to read: no more patterns either
    }
  }
  // The patterns past the 20th that the order list names are looked at too, though no PRQ file
  // holds them; the reader's limit holds one byte more already where `lookPast` asked for it.
  const int namedPast = check.highestNamed() - trackconv::kPatternCount + 1;
  if (namedPast > 0) {
    reader.AllowMore(static_cast<std::size_t>(namedPast) * sizeof(rows) - (lookPast ? 1 : 0));
    for (int p = trackconv::kPatternCount; p <= check.highestNamed(); ++p) {
      const std::size_t filled = reader.Read(trackconv::RecordBytes(rows));
      if (filled == 0) break;
      parts.morePatterns = lookPast;
      Refuse(check.Refuses(p, trackconv::RecordBytes(rows), filled));
      if (filled < sizeof(rows)) break;
    }
  } else if (lookPast) {
    std::array<std::uint8_t, 1> next{};
    parts.morePatterns = reader.Read(next) != 0;
  }
  Refuse(check.RefusesTheWhole());
  return parts;
}

// Instrument k's registers in the instrument block: 12 bytes, carrier before modulator.
std::span<const std::uint8_t> HscInstrumentRecord(const HscInstrumentBlock& block, std::size_t k) {
  return std::span(block).subspan(k * kHscInstrumentBytes, kHscInstrumentBytes);
}

// What the players make of the cells and the order list.
constexpr int kLastPlayedNote = 96;  // higher note bytes, and 127, let the note go
// The F-numbers of the notes of an octave, C# to C (note byte 1 is C# of block 0).
constexpr std::array<int, 12> kHscFnumbers{363, 385, 408, 432, 458, 485,
                                           514, 544, 577, 611, 647, 686};
constexpr int kSlidesUp = 0x10;
constexpr int kSlidesDown = 0x20;
constexpr int kPatternBreak = 0x01;
constexpr int kPositionJumps = 0xD0;
constexpr int kSpeeds = 0xF0;
constexpr int kVolumes = kFirstNumberedEffect;  // 0xC0-0xCF: the carrier's level, 3 dB a step
constexpr int kCarrierLevels = 0xA0;            // 0xA0-0xAF: the players read them alike

// Whether the effect byte sets the carrier's level (4n for 0xCn and 0xAn).
bool SetsTheCarriersLevel(int effect) {
  return (effect & 0xF0) == kVolumes || (effect & 0xF0) == kCarrierLevels;
}
constexpr std::uint16_t kPlayersTicksPerTenSeconds = 182;  // 18.2 a second
constexpr std::uint8_t kPlayersFirstSpeed = 2;

// The pitch the players give the chip for note byte 1-96 of an instrument: the F-number of its
// note within the octave, raised by the instrument's fine tune (the high nibble of its last
// byte) and by a slide the cell itself makes (0x1x up, 0x2x down).
trackconv::ChipPitch HscChipPitch(HscCell cell, std::span<const std::uint8_t> instrument) {
  const int note = cell.note - 1;
  int fnumber = kHscFnumbers[static_cast<std::size_t>(note % 12)] + (instrument[11] >> 4);
  if ((cell.effect & 0xF0) == kSlidesUp) fnumber += cell.effect & 15;
  if ((cell.effect & 0xF0) == kSlidesDown) fnumber -= cell.effect & 15;
  return {static_cast<std::uint16_t>(fnumber), static_cast<std::uint8_t>(note / 12)};
}

// `move` is the semitones the table moves the channel's entry.
// `level` is the carrier's total level the channel holds (-1: the instrument's own), which a
// note is heard at against the instrument's own level.
void PlayHscCell(HscCell cell, const HscInstrumentBlock& block, std::size_t instrument, int move,
                 int level, trackconv::PlayedCell& played, trackconv::RowFlow& flow) {
  // A note byte with bit 7 set changes the instrument, which the effect byte names; the player
  // lets the channel's note go as it does.
  if (cell.note >= 128) {
    played.note = trackconv::PlayedCell::kRelease;
    return;
  }
  const int effect = cell.effect;
  const std::span<const std::uint8_t> record = HscInstrumentRecord(block, instrument);
  // The level held against the instrument's own carrier level (byte 2 of its record).
  const auto heardLevel = [&] { return trackconv::VelocityOfLevelSteps(level - (record[2] & 63)); };
  if (HscCellHasNote(cell) && cell.note <= kLastPlayedNote) {
    played.pitch = HscChipPitch(cell, record);
    const int heard = trackconv::MidiNoteOfChipPitch(played.pitch.fnumber, played.pitch.block);
    played.note = static_cast<std::uint8_t>(trackconv::MovedKey(heard, move, 1, 127));
    if (level >= 0) played.velocity = heardLevel();
  } else if (cell.note > kLastPlayedNote) {
    played.note = trackconv::PlayedCell::kRelease;
  } else {
    if (level >= 0 && SetsTheCarriersLevel(effect)) {
      // A level set without a note: the note the channel holds is heard at it.
      played.level = heardLevel();
    }
    // A slide without a note moves the note the channel holds, once, at the row.
    using Motion = trackconv::PitchMotion::Kind;
    const auto amount = static_cast<std::uint8_t>(effect & 15);
    if ((effect & 0xF0) == kSlidesUp) played.motion = {Motion::kStepUp, amount, {}};
    if ((effect & 0xF0) == kSlidesDown) played.motion = {Motion::kStepDown, amount, {}};
  }
  if (effect == kPatternBreak) flow.breakToRow = 0;
  // The players go on at the order after the one named.
  if ((effect & 0xF0) == kPositionJumps) {
    flow.jumpToOrder = static_cast<std::uint8_t>((effect & 15) + 1);
  }
  if ((effect & 0xF0) == kSpeeds) flow.speed = static_cast<std::uint8_t>((effect & 15) + 1);
}

void FillHscOrders(trackconv::PlayRules& rules, const HscOrderList& orderList) {
  using Kind = trackconv::OrderStep::Kind;
  for (const std::uint8_t order : orderList) {
    if (order == kHscEndOfSong) {
      rules.orders.push_back({Kind::kEnd, 0});
    } else if ((order & kOrderJumpMark) != 0) {
      rules.orders.push_back({Kind::kJump, static_cast<std::uint8_t>(order & 0x7F)});
    } else {
      rules.orders.push_back({Kind::kPattern, order});
    }
  }
  rules.firstSpeed = kPlayersFirstSpeed;
  rules.firstTicksPerTenSeconds = kPlayersTicksPerTenSeconds;
}

class HscImporter final : public trackconv::FormatImporter {
 public:
  void ReadSong(trackconv::ByteSource& module, trackconv::Workspace& workspace) override {
    ReadHscModule(workspace, channels_, module);
  }
  trackconv::InstrumentSurvey Survey(trackconv::ByteSource& module) override {
    return SurveyHscModule(module);
  }
  trackconv::InstrumentSurvey ReadSongAndSurvey(trackconv::ByteSource& module,
                                                trackconv::Workspace& workspace) override {
    return ConvertAndSurveyHscModule(workspace, channels_, module);
  }

 private:
  ChannelPatches channels_;
};

}  // namespace

std::optional<std::uint8_t> HscInstrumentChange(HscCell cell) {
  const int noteByte = cell.note;
  const int effectByte = cell.effect;
  // An entry number (0-127) in a byte: the answer fits in a register, where a wider one cost
  // the walks over every cell a stall on the stack.
  std::optional<std::uint8_t> entry;
  // A note byte with bit 7 set changes the instrument; effect bytes 128-255 would name entries
  // the map does not have, so those leave the patch as it was.
  if (noteByte >= 128 && effectByte < static_cast<int>(trackconv::kInstrumentEntries)) {
    entry = static_cast<std::uint8_t>(effectByte);
  }
  // An instrument event in the effect byte comes after, and wins.
  if (effectByte >= kFirstInstrumentEvent && effectByte <= kLastInstrumentEvent) {
    entry = static_cast<std::uint8_t>(effectByte - kFirstInstrumentEvent);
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

trackconv::NoteCell TranslateHscCell(int k, HscCell cell, const trackconv::InstrumentMap& map,
                                     ChannelPatches& channels) {
  const int noteByte = cell.note;
  const int effectByte = cell.effect;
  std::int16_t& patch = channels.patches[static_cast<std::size_t>(k)];

  std::int8_t& move = channels.moves[static_cast<std::size_t>(k)];

  std::uint8_t command = kNoCommand;
  if (const std::optional<std::uint8_t> entry = HscInstrumentChange(cell)) {
    patch = map.entries[*entry];
    move = map.moves[*entry];
  }
  if (effectByte == kEffectForCommand10 && noteByte == 0) command = kCommand10;
  if (HscCellHasNote(cell)) command = kNoteCommand;
  if (effectByte >= kFirstNumberedEffect && effectByte <= kLastNumberedEffect) {
    command = static_cast<std::uint8_t>(kFirstNumberedCommand + (effectByte & 15));
  }

  // The entry's move goes with its patch, on the note bytes that are notes; the command is the
  // source's.
  const auto key = static_cast<std::uint8_t>(
      HscCellHasNote(cell) ? trackconv::MovedKey(noteByte, move, 1, 126) : noteByte);
  return trackconv::NoteCell{command, key, trackconv::PatchNumberFor(patch)};
}

namespace {

// The survey's count of the rows, row by row as they are read (ReadHscRows).
class HscSurveyCount {
 public:
  HscSurveyCount() {
    // Channel k starts with entry k, as the translation's patches do.
    for (std::size_t k = 0; k < entries_.size(); ++k) entries_[k] = k;
  }

  void Row(int, int, const HscRow& source, const HscInstrumentBlock&) {
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      const HscCell cell = source.cells[k];
      if (const std::optional<std::uint8_t> entry = HscInstrumentChange(cell)) {
        entries_[k] = *entry;
        changed_[k] = true;
      }
      if (HscCellHasNote(cell)) {
        trackconv::CountNote(survey_, entries_[k], static_cast<int>(k), cell.note);
      } else {
        trackconv::CountCell(
            survey_, entries_[k], static_cast<int>(k),
            changed_[k] ? trackconv::EntryUse::kWithoutNotes : trackconv::EntryUse::kChannelStart);
      }
    }
  }

  // A zero row changes no channel's entry and counts as the one before it did: the rows past
  // the file's end count as one.
  void RowsPastTheEnd(int p, int r, const HscRow& zero, const HscInstrumentBlock& block) {
    Row(p, r, zero, block);
  }

  // The survey, with what reading the module gave besides its rows (read with `lookPast`).
  trackconv::InstrumentSurvey Finish(const HscModuleParts& parts) {
    const auto songEnd = std::find(parts.orderList.begin(), parts.orderList.end(), kHscEndOfSong);
    survey_.module.format = "HSC";
    survey_.module.patternsHeld = static_cast<std::size_t>(parts.patternsHeld);
    survey_.module.morePatterns = parts.morePatterns;
    survey_.module.patternsConverted = static_cast<std::size_t>(parts.patternsHeld);
    survey_.module.orders = static_cast<std::size_t>(songEnd - parts.orderList.begin());
    for (std::size_t k = 0; k < trackconv::kInstrumentEntries; ++k) {
      const std::span<const std::uint8_t> record = HscInstrumentRecord(parts.instrumentBlock, k);
      survey_.records[k].assign(record.begin(), record.end());
      survey_.sounds[k] = HscFmInstrument(record);
    }
    return std::move(survey_);
  }

 private:
  trackconv::InstrumentSurvey survey_;
  std::array<std::size_t, trackconv::kSourceChannels> entries_{};
  std::array<bool, trackconv::kSourceChannels> changed_{};
};

// The translation of the rows into the workspace's song, row by row as they are read
// (ReadHscRows): reading and translating alternate, and the channels' patches change in read
// order. The map must be loaded.
class HscTranslation {
 public:
  HscTranslation(trackconv::Workspace& workspace, ChannelPatches& channels)
      : workspace_(workspace), channels_(channels) {
    for (std::size_t c = 0; c < channels.patches.size(); ++c) {
      channels.patches[c] = workspace.instruments.entries[c];
      channels.moves[c] = workspace.instruments.moves[c];
    }
    // Each channel's instrument, for its pitch: channel k starts with instrument k, at its own
    // level.
    for (std::size_t k = 0; k < instruments_.size(); ++k) instruments_[k] = k;
    levels_.fill(-1);
  }

  void Row(int p, int r, const HscRow& source, const HscInstrumentBlock& block) {
    const auto pattern = static_cast<std::size_t>(p);
    const auto at = static_cast<std::size_t>(r);
    trackconv::PatternRow& row = workspace_.song.grid.patterns[pattern][at];
    trackconv::BlankRow(row);
    for (int k = 0; k < trackconv::kSourceChannels; ++k) {
      const auto channel = static_cast<std::size_t>(k);
      const HscCell cell = source.cells[channel];
      if (cell.note == 0 && cell.effect == 0) {
        // Most of a song's cells are empty: no command, no key, the channel's patch, and
        // nothing for the players to do.
        trackconv::StoreCell(
            row, k, {kNoCommand, 0, trackconv::PatchNumberFor(channels_.patches[channel])});
        continue;
      }
      trackconv::StoreCell(row, k, TranslateHscCell(k, cell, workspace_.instruments, channels_));
      if (const std::optional<std::uint8_t> entry = HscInstrumentChange(cell)) {
        instruments_[channel] = *entry;
        levels_[channel] = -1;  // the new instrument's own level
      }
      // 0xCn and 0xAn set the carrier's level, 3 dB a step (four total-level steps), for the
      // channel's notes from here until its next instrument.
      if (cell.note < 0x80 && SetsTheCarriersLevel(cell.effect)) {
        levels_[channel] = 4 * (cell.effect & 15);
      }
      PlayHscCell(cell, block, instruments_[channel],
                  workspace_.instruments.moves[instruments_[channel]], levels_[channel],
                  workspace_.song.play.cells[pattern][at][channel],
                  workspace_.song.play.rows[pattern][at]);
    }
  }

  // A zero row changes no channel's patch or instrument and plays nothing: each row past the
  // file's end is translated as the first of them.
  void RowsPastTheEnd(int p, int r, const HscRow& zero, const HscInstrumentBlock& block) {
    Row(p, r, zero, block);
    const trackconv::PatternRow first =
        workspace_.song.grid.patterns[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)];
    const auto patterns =
        std::span(workspace_.song.grid.patterns).subspan(static_cast<std::size_t>(p));
    std::fill(patterns.front().begin() + r + 1, patterns.front().end(), first);
    for (auto& pattern : patterns.subspan(1)) pattern.fill(first);
  }

  void Finish(const HscModuleParts& parts) {
    trackconv::FillOrderTable(workspace_.song.header, parts.orderList);
    FillHscOrders(workspace_.song.play, parts.orderList);
  }

 private:
  trackconv::Workspace& workspace_;
  ChannelPatches& channels_;
  std::array<std::size_t, trackconv::kSourceChannels> instruments_{};
  std::array<int, trackconv::kSourceChannels> levels_{};
};

}  // namespace

trackconv::InstrumentSurvey SurveyHscModule(trackconv::ByteSource& module) {
  HscSurveyCount count;
  return count.Finish(ReadHscRows(module, /*lookPast=*/true, count));
}

void ReadHscModule(trackconv::Workspace& workspace, ChannelPatches& channels,
                   trackconv::ByteSource& module) {
  HscTranslation translation(workspace, channels);
  translation.Finish(ReadHscRows(module, /*lookPast=*/false, translation));
}

trackconv::InstrumentSurvey ConvertAndSurveyHscModule(trackconv::Workspace& workspace,
                                                      ChannelPatches& channels,
                                                      trackconv::ByteSource& module) {
  HscTranslation translation(workspace, channels);
  HscSurveyCount count;
  const HscModuleParts parts = ReadHscRows(module, /*lookPast=*/true, translation, count);
  translation.Finish(parts);
  return count.Finish(parts);
}

std::unique_ptr<trackconv::FormatImporter> MakeHscImporter() {
  return std::make_unique<HscImporter>();
}

}  // namespace adconvh
