// The --instruments listing of both formats, held against the conversion. The first byte picks
// the format (even AMD, odd HSC), the rest is the module. With a table that gives entry k
// patch k, each entry's count of notes is the number of PRQ cells with a note and patch k; the
// listing fails exactly when the conversion fails; the conversion made with its survey in one
// reading (a batch's) surveys as the listing does; the listing's text is printable, a line for
// each entry a cell takes, every line ended by CR LF.

#include <array>
#include <memory>
#include <span>
#include <string>

#include "adconva/amd_import.h"
#include "adconvh/hsc_import.h"
#include "trackconv/console.h"
#include "trackconv/instrument_survey.h"
#include "trackconv/listing.h"
#include "trackconv/prq_writer.h"

namespace {

class TextConsole final : public trackconv::Console {
 public:
  void Write(std::string_view text) override { text_ += text; }
  bool IsInteractive() const override { return false; }
  void WaitForKey() override {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool hsc = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  // An importer of each format and a workspace reset for each input, kept from one input to
  // the next as a batch's worker keeps them from song to song: memory taken afresh for every
  // input costs more under the sanitizers than the walks.
  static trackconv::FormatImporter* const importers[] = {
      adconva::kProfile.makeImporter().release(), adconvh::kProfile.makeImporter().release()};
  trackconv::FormatImporter* const importer = importers[hsc ? 1 : 0];
  int surveyError = 0;
  trackconv::InstrumentSurvey survey;
  {
    trackconv::MemorySource module(bytes);
    try {
      survey = importer->Survey(module);
    } catch (const trackconv::FatalError& error) {
      surveyError = error.number;
    }
  }
  // The conversion alone, and the conversion with its survey in one reading.
  static trackconv::Workspace* const workspaces[] = {new trackconv::Workspace,
                                                     new trackconv::Workspace};
  for (trackconv::Workspace* const each : workspaces) {
    each->Reset();
    for (std::size_t k = 0; k < trackconv::kInstrumentEntries; ++k) {
      each->instruments.entries[k] = static_cast<std::int16_t>(k);
    }
  }
  trackconv::Workspace* const workspace = workspaces[0];
  int convertError = 0;
  {
    trackconv::MemorySource module(bytes);
    try {
      importer->ReadSong(module, *workspace);
    } catch (const trackconv::FatalError& error) {
      convertError = error.number;
    }
  }
  Check(surveyError == convertError);
  int bothError = 0;
  trackconv::InstrumentSurvey surveyedInTheConversion;
  {
    trackconv::MemorySource module(bytes);
    try {
      surveyedInTheConversion = importer->ReadSongAndSurvey(module, *workspaces[1]);
    } catch (const trackconv::FatalError& error) {
      bothError = error.number;
    }
  }
  Check(bothError == convertError);
  if (surveyError != 0) return 0;
  Check(survey == surveyedInTheConversion);

  // Count the notes of each patch in the PRQ image's converted patterns.
  const trackconv::PrqImage image =
      trackconv::BuildPrqImage(workspace->song.header, workspace->song.grid);
  Check(image == trackconv::BuildPrqImage(workspaces[1]->song.header, workspaces[1]->song.grid));
  std::array<int, trackconv::kInstrumentEntries> notes{};
  for (std::size_t p = 0; p < trackconv::kPatternCount; ++p) {
    for (std::size_t r = 0; r < trackconv::kRowsPerPattern; ++r) {
      const std::size_t row = trackconv::kPrqHeaderBytes + p * trackconv::kPatternBlockBytes +
                              trackconv::kPatternPrefixBytes + r * trackconv::kPatternRowBytes;
      // A converted row ends with blanks; a row no song reached is zero bytes.
      if (image[row + 47] != 0x20) continue;
      for (std::size_t c = 0; c < trackconv::kSourceChannels; ++c) {
        const std::uint8_t key = image[row + 3 * c + 1];
        const std::uint8_t patch = image[row + 3 * c + 2];
        const bool note = hsc ? key >= 1 && key <= 126 : key != 0;
        if (note && patch < notes.size()) ++notes[patch];
      }
    }
  }
  Check(notes == survey.notes);

  TextConsole console;
  trackconv::WriteInstrumentSurvey("SONG", survey, &workspace->instruments, console);
  const std::string& text = console.text();
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte == '\r') {
      Check(at + 1 < text.size() && text[at + 1] == '\n');
      ++lines;
      ++at;
      continue;
    }
    Check(byte >= 0x20 && byte <= 0x7E);
  }
  Check(!text.empty() && text.ends_with("\r\n"));
  std::size_t listed = 0;
  for (std::size_t k = 0; k < trackconv::kInstrumentEntries; ++k) {
    listed += survey.notes[k] != 0 || survey.uses[k] != trackconv::EntryUse::kUnused ? 1 : 0;
  }
  Check(lines == 2 + listed);  // the module's line and the heading first
  return 0;
}
