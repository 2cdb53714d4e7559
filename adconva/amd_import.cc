#include "adconva/amd_import.h"

#include <algorithm>
#include <span>

#include "adconva/amd_packed_rows.h"

namespace adconva {
namespace {

using trackconv::NoteCell;

// The PRQ commands a row of this format gives: none, the one effect 6 gives, a note, and the
// numbered commands 16-47 of effect 4 (16 plus a quarter of its parameter).
constexpr std::uint8_t kNoCommand = 0;
constexpr std::uint8_t kCommand10 = 10;
constexpr int kEffectForCommand10 = 6;
constexpr std::uint8_t kNoteCommand = 11;
constexpr std::uint8_t kFirstNumberedCommand = 16;
constexpr int kNumberedEffect = 4;
constexpr int kHighestPitch = 12;  // B; the field's values 13-15 count as B too
// An unpacked module is never read past its 20th pattern.
constexpr std::size_t kAmdUnpackedMostBytes =
    sizeof(AmdHeader) + sizeof(AmdRow) * trackconv::kPatternCount * trackconv::kRowsPerPattern;

void ReadUnpackedAmdRows(trackconv::RecordReader& reader, int patternsKept, AmdPatterns& store) {
  for (int p = 0; p < patternsKept; ++p) {
    for (AmdRow& row : store.patterns[p]) reader.Read(trackconv::RecordBytes(row));
  }
}

// Visits the cells of the first `patternCount` patterns in conversion order (patterns, rows,
// channels) with the instrument each plays: the one walk the translation and the listing share.
template <class Visit>
void ForEachCellPlayed(const AmdPatterns& store, int patternCount, Visit visit) {
  AmdChannelInstruments channels;
  for (int p = 0; p < patternCount; ++p) {
    for (int r = 0; r < trackconv::kRowsPerPattern; ++r) {
      const AmdRow& source =
          store.patterns[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)];
      for (int k = 0; k < trackconv::kSourceChannels; ++k) {
        const AmdCell cell = source.cells[static_cast<std::size_t>(k)];
        visit(p, r, k, cell, TakeAmdInstrument(k, cell, channels));
      }
    }
  }
}

// The effects the players follow, with the parameter as they read it: b1's low seven bits.
constexpr int kPositionJumpEffect = 5;
constexpr int kPatternBreakEffect = 6;
constexpr int kSpeedEffect = 7;
constexpr int kVolumeEffect = kNumberedEffect;
constexpr int kMostTicksPerRow = 31;  // a larger speed parameter sets the timer's rate
// The carrier's total level the players set for a volume of 0-64 (the parameter byte's low
// seven bits; more reads as 64), whatever the instrument's own level.
constexpr std::array<std::uint8_t, 65> kPlayersCarrierLevel{
    63, 63, 63, 62, 62, 61, 61, 60, 60, 59, 59, 58, 58, 57, 57, 56, 56, 55, 54, 54, 53, 53,
    52, 51, 51, 50, 49, 49, 48, 47, 47, 46, 45, 44, 43, 43, 42, 41, 40, 39, 38, 37, 36, 35,
    34, 33, 32, 30, 29, 28, 26, 25, 23, 22, 20, 18, 17, 15, 13, 10, 8,  5,  3,  0,  0};
constexpr int kArpeggioEffect = 0;  // with a parameter of 0, no effect at all
constexpr int kSlideUpEffect = 1;
constexpr int kSlideDownEffect = 2;
constexpr int kGlideEffect = 8;     // tone portamento: to the cell's note, which is not struck
constexpr int kExtendedEffect = 9;  // the parameter's tens say which, its units how much
constexpr int kFineSlideUp = 6;
constexpr int kFineSlideDown = 7;
// The F-numbers the players give C to B; the note number 12 x octave + pitch plays
// F-number (n - 1) mod 12 in block (n - 1) / 12.
constexpr std::array<std::uint16_t, 12> kPlayersFnumbers{340, 363, 385, 408, 432, 458,
                                                         485, 514, 544, 577, 611, 647};
constexpr int kHighestPlayedKey = 96;   // B of octave 7: the chip has no higher block
constexpr int kMidiNoteOfKeyZero = 11;  // key 1, C of octave 0, plays MIDI note 12
constexpr std::uint16_t kPlayersTicksPerTenSeconds = 500;    // 50 a second
constexpr std::uint16_t kSlowTimerTicksPerTenSeconds = 182;  // speed parameter 0: 18.2
constexpr std::uint8_t kPlayersFirstSpeed = 6;

// What the players do with one cell: its note and its volume, and its effect on the song's
// course and timing.
// `move` is the semitones the table moves the cell's entry; `carrierLevel` is the total level of
// its instrument's carrier, against which a volume is heard.
void PlayAmdCell(AmdCell cell, int move, int carrierLevel, trackconv::PlayedCell& played,
                 trackconv::RowFlow& flow) {
  const int effect = cell.b2 & 15;
  const int parameter = cell.b1 & 0x7F;
  // The volume's level as the players set it, against the instrument's own.
  const auto heardVolume = [&] {
    const int level = kPlayersCarrierLevel[static_cast<std::size_t>(std::min(parameter, 64))];
    return trackconv::VelocityOfLevelSteps(level - carrierLevel);
  };
  // A volume on a row without a note changes the level of the note the channel holds; volume 0
  // silences it.
  if (!AmdCellHasNote(cell) && effect == kVolumeEffect) {
    if (parameter == 0) {
      played.note = trackconv::PlayedCell::kRelease;
    } else {
      played.level = heardVolume();
    }
  }
  if (AmdCellHasNote(cell)) {
    // Pitches 13-15 go on into the next octave, as far as the chip's highest B.
    const int playerNote = 12 * ((cell.b3 >> 1) & 7) + (cell.b3 >> 4);
    const int key = std::min(playerNote, kHighestPlayedKey);
    played.note =
        static_cast<std::uint8_t>(trackconv::MovedKey(key + kMidiNoteOfKeyZero, move, 1, 127));
    played.playerNote = static_cast<std::uint8_t>(playerNote);
    played.pitch = {kPlayersFnumbers[static_cast<std::size_t>((key - 1) % 12)],
                    static_cast<std::uint8_t>((key - 1) / 12)};
    if (effect == kVolumeEffect) played.velocity = heardVolume();
  }
  using Motion = trackconv::PitchMotion::Kind;
  const auto moves = [&](Motion kind, int amount) {
    played.motion.kind = kind;
    played.motion.amount = static_cast<std::uint8_t>(amount);
  };
  switch (effect) {
    case kArpeggioEffect:
      // The parameter's tens and units: the semitones of the second and third notes.
      if (parameter != 0) {
        moves(Motion::kArpeggio, 0);
        played.motion.arpeggio = {static_cast<std::uint8_t>(parameter / 10),
                                  static_cast<std::uint8_t>(parameter % 10)};
      }
      break;
    case kSlideUpEffect:
      moves(Motion::kSlideUp, parameter);
      break;
    case kSlideDownEffect:
      moves(Motion::kSlideDown, parameter);
      break;
    case kGlideEffect:
      moves(Motion::kGlide, parameter);
      break;
    case kExtendedEffect:
      if (parameter / 10 == kFineSlideUp) moves(Motion::kFineUp, parameter % 10);
      if (parameter / 10 == kFineSlideDown) moves(Motion::kFineDown, parameter % 10);
      break;
    default:
      break;
  }
  switch (effect) {
    case kSpeedEffect:
      if (parameter >= 1 && parameter <= kMostTicksPerRow) {
        flow.speed = static_cast<std::uint8_t>(parameter);
      } else {
        flow.ticksPerTenSeconds = parameter == 0 ? kSlowTimerTicksPerTenSeconds
                                                 : static_cast<std::uint16_t>(10 * parameter);
      }
      break;
    case kPatternBreakEffect:
      flow.breakToRow = static_cast<std::uint8_t>(parameter);
      break;
    case kPositionJumpEffect:
      flow.jumpToOrder = static_cast<std::uint8_t>(parameter);
      break;
    default:
      break;
  }
}

// The song's order and timing; each cell's play rules come with its translation.
void FillAmdPlayRules(trackconv::PlayRules& rules, const AmdHeader& header) {
  for (const std::uint8_t pattern : AmdSongOrders(header)) {
    rules.orders.push_back({trackconv::OrderStep::Kind::kPattern, pattern});
  }
  rules.firstSpeed = kPlayersFirstSpeed;
  rules.firstTicksPerTenSeconds = kPlayersTicksPerTenSeconds;
  rules.title = AmdSongName(header);
  rules.noteFnumbers = kPlayersFnumbers;
}

// What the survey counts of one cell, with the instrument it plays.
inline void CountAmdCell(trackconv::InstrumentSurvey& survey, int k, AmdCell cell, int instrument) {
  const auto entry = static_cast<std::size_t>(instrument);
  if (AmdCellHasNote(cell)) {
    trackconv::CountNote(survey, entry, k, AmdCellKey(cell));
  } else {
    trackconv::CountCell(survey, entry, k,
                         instrument == 0 ? trackconv::EntryUse::kBeforeAnyInstrument
                                         : trackconv::EntryUse::kWithoutNotes);
  }
}

// One walk over the cells: each cell's PRQ cell, what the players do with it, and where a
// survey is asked for in the same reading, what the survey counts of it.
void TranslateAmdPatterns(trackconv::Workspace& workspace, const AmdHeader& header,
                          const AmdPatterns& store, int patternCount,
                          trackconv::InstrumentSurvey* survey) {
  // Each instrument's carrier level, its record's (0 for those without one).
  std::array<int, 32> carrierLevels{};
  for (int k = 1; k <= kAmdNamedInstruments; ++k) {
    carrierLevels[static_cast<std::size_t>(k)] =
        AmdFmInstrument(AmdInstrumentRegisters(header, k)).carrier.level & 63;
  }
  for (int p = 0; p < patternCount; ++p) {
    for (trackconv::PatternRow& row : workspace.song.grid.patterns[static_cast<std::size_t>(p)]) {
      trackconv::BlankRow(row);
    }
  }
  trackconv::PlayRules& rules = workspace.song.play;
  ForEachCellPlayed(store, patternCount, [&](int p, int r, int k, AmdCell cell, int instrument) {
    const auto pattern = static_cast<std::size_t>(p);
    const auto row = static_cast<std::size_t>(r);
    const auto entry = static_cast<std::size_t>(instrument);
    trackconv::PatternRow& converted = workspace.song.grid.patterns[pattern][row];
    if (cell.b1 == 0 && cell.b2 == 0 && cell.b3 == 0) {
      // Most of a song's cells are empty: no command, no key, the channel's patch, and nothing
      // for the players to do.
      trackconv::StoreCell(
          converted, k,
          {kNoCommand, 0, trackconv::PatchNumberFor(workspace.instruments.entries[entry])});
    } else {
      trackconv::StoreCell(converted, k, TranslateAmdCell(cell, instrument, workspace.instruments));
      PlayAmdCell(cell, workspace.instruments.moves[entry], carrierLevels[entry & 31],
                  rules.cells[pattern][row][static_cast<std::size_t>(k)], rules.rows[pattern][row]);
    }
    if (survey != nullptr) CountAmdCell(*survey, k, cell, instrument);
  });
}

class AmdImporter final : public trackconv::FormatImporter {
 public:
  void ReadSong(trackconv::ByteSource& module, trackconv::Workspace& workspace) override {
    ReadAmdModule(workspace, store_, module);
  }
  trackconv::InstrumentSurvey Survey(trackconv::ByteSource& module) override {
    return SurveyAmdModule(module, store_);
  }
  trackconv::InstrumentSurvey ReadSongAndSurvey(trackconv::ByteSource& module,
                                                trackconv::Workspace& workspace) override {
    const AmdHeader header = ReadAmdPatterns(module, store_);
    trackconv::InstrumentSurvey survey = SurveyAmdHeader(header);
    ConvertAmdPatterns(workspace, header, store_, &survey);
    return survey;
  }

 private:
  AmdPatterns store_;
};

}  // namespace

int AmdPatternsKept(const AmdHeader& header) {
  return std::min(header.lastPattern + 1, trackconv::kPatternCount);
}

std::span<const std::uint8_t> AmdSongOrders(const AmdHeader& header) {
  const std::span<const std::uint8_t> orders(header.orderList);
  if (header.songLength == 0 || header.songLength > orders.size()) return orders;
  return orders.first(header.songLength);
}

int AmdCellInstrument(AmdCell cell) {
  // Five bits: four in b2, the fifth in b3.
  return (cell.b2 >> 4) + 16 * (cell.b3 & 1);
}

int TakeAmdInstrument(int k, AmdCell cell, AmdChannelInstruments& channels) {
  int& current = channels.numbers[static_cast<std::size_t>(k)];
  const int named = AmdCellInstrument(cell);
  if (named != 0) current = named;
  return current;
}

bool AmdCellHasNote(AmdCell cell) { return (cell.b3 >> 4) != 0; }

std::uint8_t AmdCellKey(AmdCell cell) {
  // Pitch 1-12 is C to B; 0 is no note, whatever octave the tracker left in the cell.
  const int pitch = std::min(cell.b3 >> 4, kHighestPitch);
  const int octave = (cell.b3 >> 1) & 7;
  return static_cast<std::uint8_t>(AmdCellHasNote(cell) ? 12 * octave + pitch : 0);
}

NoteCell TranslateAmdCell(AmdCell cell, int instrument, const trackconv::InstrumentMap& map) {
  const int effect = cell.b2 & 15;
  const int parameter = cell.b1 >> 1;
  const int key = AmdCellKey(cell);

  std::uint8_t command = kNoCommand;
  if (key >= 1 && key <= 127) command = kNoteCommand;
  if (effect == kEffectForCommand10) command = kCommand10;
  if (effect == kNumberedEffect)
    command = static_cast<std::uint8_t>(kFirstNumberedCommand + parameter / 4);

  // The entry's move goes with its patch; the command is the source's.
  const auto entry = static_cast<std::size_t>(instrument);
  const int moved = key == 0 ? 0 : trackconv::MovedKey(key, map.moves[entry], 1, 127);
  return NoteCell{command, static_cast<std::uint8_t>(moved),
                  trackconv::PatchNumberFor(map.entries[entry])};
}

namespace {

// Where instrument k's record (1-26) starts in the header.
std::size_t AmdRecordOffset(int k) {
  return kAmdFirstInstrumentName + kAmdInstrumentBytes * static_cast<std::size_t>(k - 1);
}

// A name field as printable ASCII (AmdInstrumentName).
std::string AmdNameAt(const AmdHeader& header, std::size_t offset, std::size_t length) {
  const auto start = header.uninterpretedStart.begin() + static_cast<std::ptrdiff_t>(offset);
  std::string name(start, start + static_cast<std::ptrdiff_t>(length));
  // The tracker pads names with 0xFF, which players show as blanks (also NUL or blanks).
  for (char& c : name) {
    if (static_cast<std::uint8_t>(c) == 0xFF) c = ' ';
  }
  while (!name.empty() && (name.back() == '\0' || name.back() == ' ')) name.pop_back();
  for (char& c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte > 0x7E) c = '.';
  }
  return name;
}

}  // namespace

std::string AmdInstrumentName(const AmdHeader& header, int k) {
  if (k < 1 || k > kAmdNamedInstruments) return {};
  return AmdNameAt(header, AmdRecordOffset(k), kAmdInstrumentNameBytes);
}

std::string AmdSongName(const AmdHeader& header) { return AmdNameAt(header, 0, kAmdSongNameBytes); }

std::span<const std::uint8_t> AmdInstrumentRegisters(const AmdHeader& header, int k) {
  if (k < 1 || k > kAmdNamedInstruments) return {};
  return std::span(header.uninterpretedStart)
      .subspan(AmdRecordOffset(k) + kAmdInstrumentNameBytes, kAmdInstrumentRegisterBytes);
}

trackconv::FmInstrument AmdFmInstrument(std::span<const std::uint8_t> r) {
  // Modulator 20, 40, 60, 80, E0; carrier the same; then C0.
  return trackconv::FmInstrument{
      {r[0], r[1], r[2], r[3], r[4]}, {r[5], r[6], r[7], r[8], r[9]}, r[10]};
}

trackconv::InstrumentSurvey SurveyAmdModule(trackconv::ByteSource& module, AmdPatterns& store) {
  return SurveyAmdPatterns(ReadAmdPatterns(module, store), store);
}

trackconv::InstrumentSurvey SurveyAmdHeader(const AmdHeader& header) {
  const int patterns = AmdPatternsKept(header);
  const int held = header.lastPattern + 1;
  const std::span<const std::uint8_t> orders = AmdSongOrders(header);
  trackconv::InstrumentSurvey survey;
  survey.module.format = "AMD";
  survey.module.storage = header.versionByte == kAmdPackedVersion ? "packed" : "unpacked";
  survey.module.patternsHeld = static_cast<std::size_t>(held);
  survey.module.patternsConverted = static_cast<std::size_t>(patterns);
  survey.module.orders = orders.size();
  survey.module.ordersPastGrid =
      static_cast<std::size_t>(std::count_if(orders.begin(), orders.end(), [](std::uint8_t order) {
        return order >= trackconv::kPatternCount;
      }));
  survey.hasNames = true;
  for (int k = 1; k <= kAmdNamedInstruments; ++k) {
    const auto entry = static_cast<std::size_t>(k);
    survey.names[entry] = AmdInstrumentName(header, k);
    const std::span<const std::uint8_t> registers = AmdInstrumentRegisters(header, k);
    survey.records[entry].assign(registers.begin(), registers.end());
    survey.sounds[entry] = AmdFmInstrument(registers);
  }
  return survey;
}

trackconv::InstrumentSurvey SurveyAmdPatterns(const AmdHeader& header, const AmdPatterns& store) {
  trackconv::InstrumentSurvey survey = SurveyAmdHeader(header);
  // The translation's own walk, so the instrument is the one the conversion uses.
  ForEachCellPlayed(store, AmdPatternsKept(header),
                    [&](int, int, int k, AmdCell cell, int instrument) {
                      CountAmdCell(survey, k, cell, instrument);
                    });
  return survey;
}

AmdHeader ReadAmdPatterns(trackconv::ByteSource& module, AmdPatterns& store) {
  trackconv::RecordReader reader(module, kAmdUnpackedMostBytes);
  AmdHeader header;
  reader.Read(trackconv::RecordBytes(header));
  if (header.versionByte == kAmdUnpackedVersion) {
    ReadUnpackedAmdRows(reader, AmdPatternsKept(header), store);
  } else if (header.versionByte == kAmdPackedVersion) {
    reader.AllowMore(sizeof(AmdHeader) + kAmdPackedMostBytesAfterHeader - kAmdUnpackedMostBytes);
    ReadPackedAmdRows(reader, header, store);
  } else {
    // Another program's module, a TAB file, anything else: converting it would give silence.
    trackconv::RaiseFatalError(trackconv::kTypeMismatch);
  }
  return header;
}

void ReadAmdModule(trackconv::Workspace& workspace, AmdPatterns& store,
                   trackconv::ByteSource& module) {
  ConvertAmdPatterns(workspace, ReadAmdPatterns(module, store), store);
}

void ConvertAmdPatterns(trackconv::Workspace& workspace, const AmdHeader& header,
                        const AmdPatterns& store, trackconv::InstrumentSurvey* survey) {
  trackconv::FillOrderTable(workspace.song.header, AmdSongOrders(header));
  TranslateAmdPatterns(workspace, header, store, AmdPatternsKept(header), survey);
  FillAmdPlayRules(workspace.song.play, header);
}

std::unique_ptr<trackconv::FormatImporter> MakeAmdImporter() {
  // Made before the command line is read: its store of rows is left as it comes, uncleared.
  return std::make_unique_for_overwrite<AmdImporter>();
}

}  // namespace adconva
