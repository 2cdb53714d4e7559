#pragma once
// The instrument conversion table: which General MIDI patch stands in for each source
// instrument, loaded from the plain-text TAB file.

#include <array>
#include <cstdint>
#include <string_view>

#include "trackconv/fatal.h"
#include "trackconv/files.h"
#include "trackconv/table_stream.h"

namespace trackconv {

inline constexpr std::size_t kInstrumentEntries = 128;

/// Entry k is the patch for source instrument k; 0 until loaded, read-only afterwards.
struct InstrumentMap {
  std::array<std::int16_t, kInstrumentEntries> entries{};
};

/// The patch byte for a map entry; an entry outside 0-255 ends the run with
/// "Illegal function call".
std::uint8_t PatchNumberFor(std::int16_t entry, SourcePlace where = SourcePlace::Current());

/// Reads the named table file (opened for reading only) into the map. The k-th number of the
/// file fills entry k; numbers after the 128th are read and checked, then dropped. Gives the
/// file read.
FileIdentity LoadInstrumentMap(InstrumentMap& map, std::string_view tableName,
                               SourcePlace where = SourcePlace::Current());

/// Whether plain fields (blanks, up to five digits, a separator) take the short way.
enum class PlainFieldShortcut { kTake, kSkip };

/// The loader's reading loop over any byte source. The shortcut changes only the speed; it can
/// be skipped to check exactly that.
void ReadInstrumentTable(ByteSource& source, InstrumentMap& map,
                         PlainFieldShortcut shortcut = PlainFieldShortcut::kTake);

/// A byte that is simply part of a field's text (not a separator, LF or NUL).
inline bool IsOrdinaryFieldByte(std::uint8_t byte) {
  return byte != ',' && byte != '\r' && byte != ' ' && byte != '\n' && byte != 0;
}

/// Takes a CR and an LF right after it.
inline void SkipLineEnd(TableStream& in) {
  in.Advance();
  if (in.Peek() == '\n') in.Advance();
}

/// Collects one field's text into the sink (anything with Feed(byte)). Fields end at a comma,
/// a CR (with an LF after it), blanks (with a comma or CR LF after them) or the end; LFs not
/// after a CR stay in the text and swallow a CR that follows them; NUL is dropped.
template <class Sink>
void ReadTableField(TableStream& in, Sink& sink) {
  while (in.Peek() == ' ') in.Advance();
  if (in.Peek() == TableStream::kEnd) RaiseFatalError(kInputPastEndOfFile);
  for (;;) {
    const int byte = in.Peek();
    switch (byte) {
      case TableStream::kEnd:
        return;
      case ',':
        in.Advance();
        return;
      case '\r':
        SkipLineEnd(in);
        return;
      case ' ':
        while (in.Peek() == ' ') in.Advance();
        if (in.Peek() == ',') {
          in.Advance();
        } else if (in.Peek() == '\r') {
          SkipLineEnd(in);
        }
        return;
      case '\n':
        do {
          sink.Feed('\n');
          in.Advance();
        } while (in.Peek() == '\n');
        if (in.Peek() == '\r') in.Advance();
        break;
      case 0:
        in.Advance();
        break;
      default: {
        // Ordinary bytes come in runs: take the whole run straight from the buffer.
        const std::uint8_t* const run = in.Buffered();
        const std::size_t available = in.BufferedCount();
        std::size_t taken = 0;
        while (taken < available && IsOrdinaryFieldByte(run[taken])) sink.Feed(run[taken++]);
        in.Advance(taken);
        break;
      }
    }
  }
}

}  // namespace trackconv
