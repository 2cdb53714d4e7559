#include "adconva/amd_import.h"

#include <algorithm>
#include <span>

namespace adconva {
namespace {

using trackconv::NoteCell;

constexpr std::uint8_t kCommandNone = 0;
constexpr std::uint8_t kCommandTen = 10;
constexpr std::uint8_t kCommandNote = 11;
constexpr std::uint8_t kCommandNumberedBase = 16;
constexpr int kEffectNumbered = 4;
constexpr int kEffectTen = 6;
constexpr std::size_t kAmdMostBytesRead =
    sizeof(AmdHeader) + sizeof(AmdRow) * trackconv::kPatternCount * trackconv::kRowsPerPattern;

void TranslateAmdPatterns(trackconv::Workspace& workspace, const AmdPatterns& store,
                          int patternCount) {
  for (int p = 0; p < patternCount; ++p) {
    for (int r = 0; r < trackconv::kRowsPerPattern; ++r) {
      trackconv::PatternRow& row = workspace.grid.patterns[p][r];
      trackconv::BlankRow(row);
      const AmdRow& source = store.patterns[p][r];
      for (int k = 0; k < trackconv::kSourceChannels; ++k) {
        trackconv::StoreCell(row, k, TranslateAmdCell(source.cells[k], workspace.instruments));
      }
    }
  }
}

class AmdImporter final : public trackconv::Importer {
 public:
  void Import(trackconv::Workspace& workspace, const std::string& sourceName,
              const std::string& tableName) override {
    ImportAmd(workspace, store_, sourceName, tableName);
  }

 private:
  AmdPatterns store_;
};

}  // namespace

NoteCell TranslateAmdCell(AmdCell cell, const trackconv::InstrumentMap& map) {
  const int note = std::min(cell.b3 >> 4, 11);
  const int octave = (cell.b3 >> 1) & 7;
  const int effect = cell.b2 & 15;
  const int parameter = cell.b1 >> 1;
  const int key = 12 * octave + note;

  std::uint8_t command = kCommandNone;
  if (key >= 1 && key <= 127) command = kCommandNote;
  if (effect == kEffectTen) command = kCommandTen;
  if (effect == kEffectNumbered)
    command = static_cast<std::uint8_t>(kCommandNumberedBase + parameter / 4);

  // The five-bit instrument number the format stores: four bits in b2, the fifth in b3.
  const int instrument = (cell.b2 >> 4) + 16 * (cell.b3 & 1);
  return NoteCell{command, static_cast<std::uint8_t>(key),
                  trackconv::PatchNumberFor(map.entries[static_cast<std::size_t>(instrument)])};
}

void ReadAmdModule(trackconv::Workspace& workspace, AmdPatterns& store,
                   trackconv::ByteSource& module) {
  trackconv::RecordReader reader(module, kAmdMostBytesRead);
  AmdHeader header;
  reader.Read(trackconv::RecordBytes(header));
  trackconv::FillOrderTable(workspace.header, header.orderList);
  if (header.versionByte != kAmdRowsVersion) return;

  const int patternCount = std::min<int>(header.patternCount, trackconv::kPatternCount);
  for (int p = 0; p < patternCount; ++p) {
    for (AmdRow& row : store.patterns[p]) {
      reader.Read(trackconv::RecordBytes(row));
    }
  }
  // Every row is in memory before the first is translated.
  TranslateAmdPatterns(workspace, store, patternCount);
}

void ImportAmd(trackconv::Workspace& workspace, AmdPatterns& store, const std::string& sourceName,
               const std::string& tableName) {
  trackconv::SetFixedHeaderFields(workspace.header);
  trackconv::LoadInstrumentMap(workspace.instruments, tableName);
  trackconv::InputFile module = trackconv::OpenInputFile(sourceName);
  ReadAmdModule(workspace, store, module);
  module.Close();
}

std::unique_ptr<trackconv::Importer> MakeAmdImporter() { return std::make_unique<AmdImporter>(); }

}  // namespace adconva
