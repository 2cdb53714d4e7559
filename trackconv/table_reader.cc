#include "trackconv/table_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>

#include "trackconv/fatal.h"
#include "trackconv/table_number.h"

namespace trackconv {
namespace {

// The table's bytes as the grammar reads them: a byte-order mark an editor put before the
// text (UTF-8, or UTF-16 in either order) is left out, and UTF-16 text (Notepad's "Unicode") is
// narrowed to one byte a character, so that it reads as what it says. A character beyond one
// byte can only be text after a number, and reads as '?'.
class TableText final : public ByteSource {
 public:
  explicit TableText(ByteSource& source) : source_(source) {
    // The mark is looked for in the first three bytes, however few each read brings.
    while (pendingEnd_ < pending_.size()) {
      const std::size_t got = source_.ReadSome(std::span(pending_).subspan(pendingEnd_));
      if (got == 0) break;
      pendingEnd_ += got;
    }
    const auto startsWith = [&](std::initializer_list<std::uint8_t> mark) {
      return pendingEnd_ >= mark.size() && std::equal(mark.begin(), mark.end(), pending_.begin());
    };
    if (startsWith({0xEF, 0xBB, 0xBF})) {
      pendingStart_ = 3;
    } else if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF})) {
      encoding_ = pending_[0] == 0xFF ? Encoding::kUtf16LittleEndian : Encoding::kUtf16BigEndian;
      pendingStart_ = 2;
    }
  }

  std::size_t ReadSome(std::span<std::uint8_t> into) override {
    if (encoding_ == Encoding::kBytes) return ReadRaw(into);
    for (;;) {
      const std::size_t got = ReadRaw(into);
      if (got == 0) return 0;
      // Each pair of bytes becomes one, in place; an odd byte waits for its partner.
      std::size_t narrowed = 0;
      for (std::size_t i = 0; i < got; ++i) {
        if (!halfUnit_) {
          halfUnit_ = into[i];
          continue;
        }
        const bool little = encoding_ == Encoding::kUtf16LittleEndian;
        const std::uint8_t low = little ? *halfUnit_ : into[i];
        const std::uint8_t high = little ? into[i] : *halfUnit_;
        into[narrowed++] = high == 0 ? low : '?';
        halfUnit_.reset();
      }
      if (narrowed != 0) return narrowed;
    }
  }

 private:
  enum class Encoding { kBytes, kUtf16LittleEndian, kUtf16BigEndian };

  // The bytes as they come: those looked at for the mark first, then the source's.
  std::size_t ReadRaw(std::span<std::uint8_t> into) {
    if (pendingStart_ == pendingEnd_) return source_.ReadSome(into);
    const std::size_t count = std::min(into.size(), pendingEnd_ - pendingStart_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_), count, into.begin());
    pendingStart_ += count;
    return count;
  }

  ByteSource& source_;
  std::array<std::uint8_t, 3> pending_{};
  std::size_t pendingStart_ = 0;
  std::size_t pendingEnd_ = 0;
  Encoding encoding_ = Encoding::kBytes;
  std::optional<std::uint8_t> halfUnit_;
};

// The control bytes no table's text holds, and a module's or another binary file's does: all
// but TAB, LF, CR, NUL and Ctrl+Z, which have rules of their own.
bool IsControlByte(std::uint8_t byte) {
  return (byte >= 0x01 && byte <= 0x08) || byte == 0x0B || byte == 0x0C ||
         (byte >= 0x0E && byte <= 0x19) || (byte >= 0x1B && byte <= 0x1F) || byte == 0x7F;
}

// The longest table read: a file that goes on past it is no table (an endless device such as
// /dev/zero, whose NUL bytes would be dropped for ever) and is an "Overflow". Far beyond any
// table a person writes, or the 24 MB of a table of digits the benchmarks read.
constexpr std::uint64_t kLongestTable = 256ull * 1024 * 1024;

// How far past a Ctrl+Z the text is looked at: far enough to meet a module's records, which
// an editor's end mark is never followed by.
constexpr std::size_t kLookBehindTheEnd = 64;

// The table as a stream of bytes through the read-ahead buffer; a Ctrl+Z byte ends the text.
class TableStream {
 public:
  static constexpr int kEnd = -1;
  static constexpr std::uint8_t kCtrlZ = 0x1A;

  explicit TableStream(ByteSource& source) : source_(source), ahead_(source) {}

  /// Whether the text ended at a Ctrl+Z with a control byte among the bytes right after it:
  /// a binary file with a Ctrl+Z somewhere, not a table an editor ended.
  bool ControlBytesBehindTheEnd() const {
    return std::any_of(behind_.begin(), behind_.begin() + static_cast<std::ptrdiff_t>(behindCount_),
                       IsControlByte);
  }

  /// The next byte, or kEnd at the physical end or at a Ctrl+Z.
  int Peek() {
    if (ahead_.BufferedCount() == 0) Refill();
    return ahead_.BufferedCount() != 0 ? *ahead_.Buffered() : kEnd;
  }
  void Advance() { ahead_.Advance(1); }
  bool AtEnd() { return Peek() == kEnd; }

  /// The bytes already buffered from the current one on (at least one after a Peek that did
  /// not give kEnd), for loops that take a run of bytes at once.
  const std::uint8_t* Buffered() const { return ahead_.Buffered(); }
  std::size_t BufferedCount() const { return ahead_.BufferedCount(); }
  void Advance(std::size_t count) { ahead_.Advance(count); }

 private:
  void Refill() {
    if (!ahead_.Refill()) return;
    read_ += ahead_.BufferedCount();
    if (read_ > kLongestTable) RaiseFatalError(kOverflow);
    // Nothing after a Ctrl+Z is read as fields; only a few bytes after it are looked at.
    if (const void* stop = std::memchr(ahead_.Buffered(), kCtrlZ, ahead_.BufferedCount())) {
      const auto at =
          static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - ahead_.Buffered());
      const std::size_t after = std::min(ahead_.BufferedCount() - at - 1, behind_.size());
      std::copy_n(ahead_.Buffered() + at + 1, after, behind_.begin());
      behindCount_ = after;
      while (behindCount_ < behind_.size()) {
        const std::size_t got = source_.ReadSome(std::span(behind_).subspan(behindCount_));
        if (got == 0) break;
        behindCount_ += got;
      }
      ahead_.EndAfter(at);
    }
  }

  ByteSource& source_;
  ReadAhead<64 * 1024> ahead_;
  std::uint64_t read_ = 0;
  std::array<std::uint8_t, kLookBehindTheEnd> behind_{};
  std::size_t behindCount_ = 0;
};

// A byte that is simply part of a field's text (not a separator, LF or NUL).
bool IsOrdinaryFieldByte(std::uint8_t byte) {
  return byte != ',' && byte != '\r' && byte != ' ' && byte != '\n' && byte != 0;
}

// Takes a CR and an LF right after it.
void SkipLineEnd(TableStream& in) {
  in.Advance();
  if (in.Peek() == '\n') in.Advance();
}

// Collects one field's text into the sink (anything with Feed(byte)). Fields end at a comma,
// a CR (with an LF after it), blanks (with a comma or CR LF after them) or the end; LFs not
// after a CR stay in the text and swallow a CR that follows them; NUL is dropped.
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

constexpr std::size_t kPlainFieldDigits = 5;

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Most tables are plain whole numbers between separators. A field that is blanks, at most five
// digits making at most 32767, and a comma, CR (LF) or blanks (with a comma or CR LF after them),
// all already in the buffer, is read here at a fraction of the general cost, by the same rules
// as ReadTableField. The loop takes every such field in a row and stops, untouched, at the first
// field that is anything else; the general reader takes that one. Gives the number of fields
// taken.
std::size_t TakePlainFields(TableStream& in, std::span<std::int16_t> numbers, std::size_t index) {
  if (in.Peek() == TableStream::kEnd) return 0;
  const std::uint8_t* const bytes = in.Buffered();
  const std::size_t count = in.BufferedCount();
  std::size_t taken = 0;
  std::size_t fieldStart = 0;
  for (;;) {
    std::size_t i = fieldStart;
    while (i < count && bytes[i] == ' ') ++i;
    const std::size_t digitsStart = i;
    int number = 0;
    while (i < count && i - digitsStart < kPlainFieldDigits && IsDigit(bytes[i])) {
      number = number * 10 + (bytes[i++] - '0');
    }
    if (i == count || number > 32767) break;
    // What ends a field, and is consumed with it.
    const auto takeLineEnd = [&] {
      ++i;  // the CR
      if (i == count) return false;
      if (bytes[i] == '\n') ++i;
      return true;
    };
    bool ended = true;
    switch (bytes[i]) {
      case ',':
        ++i;
        break;
      case '\r':
        ended = takeLineEnd();
        break;
      case ' ':
        while (i < count && bytes[i] == ' ') ++i;
        if (i == count) {
          ended = false;
        } else if (bytes[i] == ',') {
          ++i;
        } else if (bytes[i] == '\r') {
          ended = takeLineEnd();
        }
        break;
      default:
        ended = false;
    }
    if (!ended) break;
    if (index + taken < numbers.size()) {
      numbers[index + taken] = static_cast<std::int16_t>(number);
    }
    ++taken;
    fieldStart = i;
    // The end is tested after each field: a field that ends the buffer ends the loop.
    if (i == count) break;
  }
  in.Advance(fieldStart);
  return taken;
}

// Passes a field's bytes on to the number's parser, noting a control byte among them, and an
// LF, which stays in a field's text only where no CR comes before it.
struct ControlByteWatch {
  TableNumberParser& parser;
  bool seen = false;
  bool lineFeed = false;
  void Feed(std::uint8_t byte) {
    seen = seen || IsControlByte(byte);
    lineFeed = lineFeed || byte == '\n';
    parser.Feed(byte);
  }
};

TableEntry ReadGeneralField(TableStream& in, bool& lineFeedAlone) {
  TableNumberParser parser;
  ControlByteWatch watch{parser};
  ReadTableField(in, watch);
  // A field no editor writes: the file is a module, a song or another binary file.
  if (watch.seen) RaiseFatalError(kTypeMismatch);
  lineFeedAlone = lineFeedAlone || watch.lineFeed;
  const std::int16_t value = parser.Finish();
  return {value, parser.Move()};
}

}  // namespace

std::size_t ReadTableNumbers(ByteSource& source, std::span<std::int16_t> numbers,
                             PlainFieldShortcut shortcut, bool* lineFeedsAlone,
                             std::span<std::int8_t> moves) {
  bool lineFeedAlone = false;
  TableText text(source);
  TableStream in(text);
  std::size_t index = 0;
  // Each round reads at least one field, and the end is tested only after that, so even an
  // empty file is asked for one.
  do {
    const std::size_t taken =
        shortcut == PlainFieldShortcut::kTake ? TakePlainFields(in, numbers, index) : 0;
    index += taken;
    if (taken == 0) {
      const TableEntry entry = ReadGeneralField(in, lineFeedAlone);
      if (index < numbers.size()) numbers[index] = entry.value;
      if (index < moves.size()) moves[index] = static_cast<std::int8_t>(entry.move);
      ++index;
    }
  } while (!in.AtEnd());
  if (in.ControlBytesBehindTheEnd()) RaiseFatalError(kTypeMismatch);
  if (lineFeedsAlone != nullptr) *lineFeedsAlone = lineFeedAlone;
  return index;
}

}  // namespace trackconv
