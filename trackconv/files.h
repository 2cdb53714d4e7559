#pragma once
// The run's files: the inputs, opened for reading only, and the output, written so that a
// failure or a crash loses nothing.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "trackconv/byte_source.h"
#include "trackconv/fatal.h"
#include "trackconv/file_marks.h"
#include "trackconv/open_file.h"

namespace trackconv {

/// An existing file opened for reading only. Closed by Close(), or quietly when destroyed.
class InputFile final : public ByteSource {
 public:
  InputFile(OpenFile descriptor, FileIdentity identity)
      : descriptor_(std::move(descriptor)), identity_(identity) {}

  std::size_t ReadSome(std::span<std::uint8_t> into) override;
  void Close(SourcePlace where = SourcePlace::Current()) { descriptor_.Close(where); }
  /// The file as it was when opened, so that the run's output can be told apart from it.
  FileIdentity identity() const { return identity_; }

 private:
  OpenFile descriptor_;
  FileIdentity identity_;
};

/// Opens a named file for reading. It is never created: a name that names no file (a link that
/// names nothing included) ends the run with "File not found", a directory with "Path/File
/// access error".
InputFile OpenInputFile(std::string_view dosName, SourcePlace where = SourcePlace::Current());

/// A file as a batch looks at it before it converts a song: whether it is there, its name as it
/// stands on disk (letter case as stored), and when it was last written.
struct FileFacts {
  bool exists = false;
  std::string nameOnDisk;     ///< the name given, its last part as found
  std::int64_t modified = 0;  ///< nanoseconds from a fixed moment of the system
};

/// Looks the name up as a file to read is looked up; a name that names nothing, or a
/// directory of it that does not exist, is a file that is not there.
FileFacts LookAt(std::string_view dosName, SourcePlace where = SourcePlace::Current());

/// An existing output as a batch judges it before it writes the song's image there.
struct EarlierFile {
  enum class Kind : std::uint8_t {
    kNone,       ///< no file there
    kEmpty,      ///< an empty file, which a save replaces
    kOfItsKind,  ///< a file of the kind being written (a PRQ file, a preview), which it replaces
    kOther,      ///< anything else, which a save keeps ("File already exists") or judges itself
  };
  Kind kind = Kind::kNone;
  std::string nameOnDisk;      ///< the name given, its last part as found
  std::int64_t modified = 0;   ///< nanoseconds from a fixed moment of the system
  bool holdsTheImage = false;  ///< exactly the image's bytes
};

/// Looks at the file at the name (looked up as a file to read is) and reads it where it is a
/// regular file, to hold it against `image`; `isOfItsKind` tells a file of the kind being
/// written by its first bytes. A file that cannot be read is kOther: the save judges it.
EarlierFile LookAtEarlier(std::string_view dosName, std::span<const std::uint8_t> image,
                          MarkTest isOfItsKind, SourcePlace where = SourcePlace::Current());

/// The name as it stands on disk where a file is there (its last part's letter case as
/// stored), else as given.
std::string NameOnDisk(std::string_view dosName);

/// What tells one output file from another whatever the path it is named by: its directory's
/// identity (the directory looked up as every name is) and its last part with ASCII letter
/// case folded, as the lookup matches names. Where the directory cannot be found, the path's
/// own words, letter case folded and either separator.
std::string OutputFileKey(std::string_view dosName);

/// The name a run of three names uses for a word: as typed, where a file of exactly that name
/// is there (beside one of the upper-cased name, say), else the upper-cased word, looked up as
/// every name is.
std::string NameAsTypedFirst(const std::string& upperCased, const std::string& typed);

/// From now on each file the calling thread saves raises `*count` in the same step as it takes
/// its name (nullptr: none counted), so that a batch ended by a signal, whose saves then stand
/// still, can say which of its files are at their names.
void CountNamedFilesIn(std::atomic<unsigned>* count);

/// Starts a run of one song: the file layer forgets which directories it has looked in. It
/// lists none for killed runs' temporary files: one is found by the next save of its output, at
/// the one name foreseen for it. A directory is listed once for the names in another letter
/// case looked up in it, and scanned for each.
void StartRunsFileMemory();

/// From now on the run saves many songs (a batch): each directory it saves in is listed once
/// for killed runs' temporary files, whatever output they were for, and a directory listed for
/// names in another letter case is sorted once for the many names looked up in it.
void ExpectManySongs();

/// The files a conversion read, which its output must not replace.
struct RunInputs {
  std::array<FileIdentity, 2> files{};
  std::size_t count = 0;
  void Add(FileIdentity identity) {
    if (count < files.size()) files[count++] = identity;
  }
  bool Contains(FileIdentity identity) const;
};

/// What a save may replace, besides a device: an empty file (as mktemp leaves one), or a file
/// that `isOfItsKind` tells from its first bytes is of the kind being written. Anything else
/// stands there for another reason and is kept: "File already exists". With no test (a
/// table, which is hand work) nothing is replaced, not even an empty file.
struct ReplaceableFiles {
  MarkTest isOfItsKind = nullptr;
};

/// Writes the image as the whole content of the named file. A regular file is replaced in one
/// step: a temporary file beside it is written, given the earlier file's owner, mode, access
/// list and user attributes, flushed to the disk and renamed over it, and the directory is
/// flushed, so after a failure or a crash the name holds the earlier file or the new one, whole.
/// A link is followed where the system would follow it for this user. A device is written in
/// place; a pipe or socket, a file locked by another program, one of `inputs`, or a file that
/// is not `replaceable` is refused.
/// Gives the name written: its directories as given, its last part as it stands on disk (an
/// earlier file's letter case where one was replaced).
std::string WriteFileSafely(std::string_view dosName, std::span<const std::uint8_t> image,
                            const RunInputs& inputs, const ReplaceableFiles& replaceable,
                            SourcePlace where = SourcePlace::Current());

}  // namespace trackconv
