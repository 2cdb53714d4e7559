#include "trackconv/files.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trackconv/dos_name.h"
#include "trackconv/file_errors.h"
#include "trackconv/host_files.h"
#include "trackconv/text.h"

namespace trackconv {

namespace {

constexpr int kTemporaryNameAttempts = 100;

void Check(int code, FileStep step, const SourcePlace& where) {
  if (code != 0) RaiseFileError(code, step, where);
}

// Keeps writing until every byte is out: a pipe or terminal may take fewer bytes than asked
// (after a stop and continue, say). Only a write that moves nothing, or fails for want of
// space, means the disk is full.
void WriteAll(NativeFile file, std::span<const std::uint8_t> image, const SourcePlace& where) {
  while (!image.empty()) {
    std::size_t written = 0;
    Check(host_files::WriteSome(file, image, written), FileStep::kTransfer, where);
    if (written == 0) RaiseFatalError(kDiskFull, where);
    image = image.subspan(written);
  }
}

// The temporary file's name beside an output: first one foreseen from the output's name, so
// that the next save of that output finds a killed run's leftover with one look at one name;
// after that (another run is saving the same output, or a file stands there) twelve random
// hexadecimal digits. A file or link at either is never written through nor followed: the
// temporary file is created only where no entry has the name.
std::string TemporaryLeaf(const std::string& outputName, int attempt, const SourcePlace& where) {
  std::array<std::uint8_t, 6> digits{};
  if (attempt == 0) {
    // FNV-1a, 64 bits, of the output's name; its low 48 bits.
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : outputName) {
      hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3;
    }
    for (std::uint8_t& digit : digits) {
      digit = static_cast<std::uint8_t>(hash);
      hash >>= 8;
    }
  } else {
    Check(host_files::RandomBytes(digits), FileStep::kOpen, where);
  }
  std::string leaf = ".adconv-";
  for (const std::uint8_t byte : digits) {
    leaf += "0123456789abcdef"[byte >> 4];
    leaf += "0123456789abcdef"[byte & 15];
  }
  return leaf + ".tmp";
}

// Whether the entry at the drawn name is a killed run's temporary, removed now, so that the
// same name may be tried again.
bool FreedAbandoned(const host_files::OutputPlace& place, const std::string& leaf,
                    const SourcePlace& where) {
  bool removed = false;
  Check(host_files::RemoveIfAbandoned(place, leaf, removed), FileStep::kOpen, where);
  return removed;
}

// Whether the regular file open as `file` is one a save may replace: empty, or marked as a
// file of the kind being written. A song written over a file of another kind would lose it.
bool MayBeReplaced(NativeFile file, const ReplaceableFiles& replaceable, const SourcePlace& where) {
  std::array<std::uint8_t, kMarkBytes> start{};
  std::size_t got = 0;
  Check(host_files::ReadStart(file, start, got), FileStep::kOpen, where);
  return got == 0 || replaceable.isOfItsKind(std::span(start).first(got));
}

thread_local std::atomic<unsigned>* namedFilesCount = nullptr;

// The temporary file beside the output. It is removed again unless it took the output's place,
// also when a signal or the console ends the run while it exists. A drawn name that is taken
// already (by someone else's file or link) only costs a new draw.
class TemporaryOutput {
 public:
  TemporaryOutput(const host_files::OutputPlace& place, bool replacing, const SourcePlace& where)
      : place_(place) {
    temporary_.namedCount = namedFilesCount;
    temporary_.leaf = TemporaryLeaf(place_.name, draws_++, where);
    for (int tries = 0; tries < kTemporaryNameAttempts; ++tries) {
      bool taken = false;
      const int code = host_files::CreateTemporary(place_, replacing, temporary_, taken);
      if (!taken) {
        Check(code, FileStep::kOpen, where);
        return;
      }
      DrawAgain(where);
    }
    RaiseFatalError(kTooManyFiles, where);
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;
  ~TemporaryOutput() {
    // A file in place whose directory's flush failed is still open: closed quietly, so that a
    // batch holds no lock on it for the songs after.
    if (placed_) {
      host_files::CloseTemporary(temporary_);
    } else {
      host_files::RemoveTemporary(place_, temporary_);
    }
  }

  NativeFile file() const { return temporary_.file; }

  /// Gives the file the output's name, replacing only the file `checked` names (none: a new
  /// output). False where the name holds another file by now, which was left as it is.
  bool TakeThePlace(const FileIdentity* checked, const SourcePlace& where) {
    for (int tries = 0; tries < kTemporaryNameAttempts; ++tries) {
      host_files::Placing outcome = host_files::Placing::kPlaced;
      Check(host_files::PlaceTemporary(place_, temporary_, checked, outcome), FileStep::kOpen,
            where);
      if (outcome == host_files::Placing::kLeafTaken) {
        DrawAgain(where);
        continue;
      }
      placed_ = outcome == host_files::Placing::kPlaced;
      return placed_;
    }
    RaiseFatalError(kTooManyFiles, where);
  }

  /// Once in place: the directory's entry to the disk, then the file closed.
  void FlushAndClose(const SourcePlace& where) {
    Check(host_files::FlushDirectory(place_, temporary_), FileStep::kTransfer, where);
    Check(host_files::CloseTemporary(temporary_), FileStep::kTransfer, where);
  }

 private:
  // After the drawn name was found taken: the foreseen name once more where a killed run's
  // leftover stood there and is removed now, else the next name.
  void DrawAgain(const SourcePlace& where) {
    if (draws_ == 1 && !leftoverRemoved_ && FreedAbandoned(place_, temporary_.leaf, where)) {
      leftoverRemoved_ = true;
      return;
    }
    temporary_.leaf = TemporaryLeaf(place_.name, draws_++, where);
  }

  const host_files::OutputPlace& place_;
  host_files::TemporaryFile temporary_;
  int draws_ = 0;
  bool leftoverRemoved_ = false;
  bool placed_ = false;
};

}  // namespace

std::size_t InputFile::ReadSome(std::span<std::uint8_t> into) {
  std::size_t got = 0;
  Check(host_files::ReadSome(descriptor_.get(), into, got), FileStep::kTransfer,
        SourcePlace::Current());
  return got;
}

bool RunInputs::Contains(FileIdentity identity) const {
  return std::find(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count), identity) !=
         files.begin() + static_cast<std::ptrdiff_t>(count);
}

InputFile OpenInputFile(std::string_view dosName, SourcePlace where) {
  CheckDosName(dosName, where);
  const HostPath target = ResolveDosName(dosName, NameUse::kReading, where);
  if (!target.exists) RaiseFatalError(kFileNotFound, where);
  if (target.isDirectory) RaiseFatalError(kPathFileAccessError, where);

  NativeFile opened = -1;
  const int code = host_files::OpenForReading(target.path, opened);
  // Gone since it was looked up: still a file that is not there.
  if (host_files::MeansNotFound(code)) RaiseFatalError(kFileNotFound, where);
  Check(code, FileStep::kOpen, where);
  OpenFile file(opened);
  host_files::FileKind kind{};
  FileIdentity identity;
  Check(host_files::Describe(file.get(), kind, identity), FileStep::kOpen, where);
  return InputFile(std::move(file), identity);
}

namespace {

// A checked name looked up as a file to read is; none where a directory of it is not there.
// The system's own failures are the run's.
std::optional<HostPath> FindForReading(std::string_view dosName, const SourcePlace& where) {
  try {
    return ResolveDosName(dosName, NameUse::kReading, where);
  } catch (const FatalError& error) {
    if (error.number == kPathNotFound) return std::nullopt;
    throw;
  }
}

// The name given, its directories as given and its last part as the host path has it: the
// letter case stored on disk.
std::string NameAsStored(std::string_view dosName, const std::string& hostPath) {
  const std::size_t typedLeaf = dosName.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::size_t foundLeaf = hostPath.find_last_of("/\\") + 1;
  return std::string(dosName.substr(0, typedLeaf)) + hostPath.substr(foundLeaf);
}

}  // namespace

std::string NameAsTypedFirst(const std::string& upperCased, const std::string& typed) {
  if (typed == upperCased) return upperCased;
  // A name the checks refuse is refused in its turn, as the upper-cased one it equals.
  try {
    CheckDosName(typed);
  } catch (const FatalError&) {
    return upperCased;
  }
  const std::optional<HostPath> found = FindForReading(typed, SourcePlace::Current());
  // Found part by part as typed, no letter-case match on the way.
  std::string asTyped = typed;
  for (char& c : asTyped) c = IsDosSeparator(c) ? '/' : c;
  return found && found->exists && (found->path == asTyped || "/" + found->path == asTyped)
             ? typed
             : upperCased;
}

EarlierFile LookAtEarlier(std::string_view dosName, std::span<const std::uint8_t> image,
                          MarkTest isOfItsKind, SourcePlace where) {
  EarlierFile earlier;
  earlier.nameOnDisk = std::string(dosName);
  CheckDosName(dosName, where);
  const std::optional<HostPath> target = FindForReading(dosName, where);
  if (!target || !target->exists) return earlier;
  earlier.nameOnDisk = NameAsStored(dosName, target->path);
  earlier.kind = EarlierFile::Kind::kOther;
  // Only a regular file is read: a pipe would wait for a writer, a device give anything.
  if (target->isDirectory || !target->isRegularFile) return earlier;
  NativeFile opened = -1;
  if (host_files::OpenForReading(target->path, opened) != 0) return earlier;
  const OpenFile file(opened);
  Check(host_files::ModificationTime(target->path, earlier.modified), FileStep::kOpen, where);
  // One byte more than the image: a longer file is no copy of it.
  std::vector<std::uint8_t> bytes(image.size() + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::size_t now = 0;
    if (host_files::ReadSome(file.get(), std::span(bytes).subspan(got), now) != 0) return earlier;
    if (now == 0) break;
    got += now;
  }
  bytes.resize(got);
  if (bytes.empty()) {
    earlier.kind = EarlierFile::Kind::kEmpty;
  } else if (isOfItsKind != nullptr &&
             isOfItsKind(std::span(bytes).first(std::min(bytes.size(), kMarkBytes)))) {
    earlier.kind = EarlierFile::Kind::kOfItsKind;
  }
  earlier.holdsTheImage = std::equal(bytes.begin(), bytes.end(), image.begin(), image.end());
  return earlier;
}

std::string NameOnDisk(std::string_view dosName) {
  try {
    return LookAt(dosName).nameOnDisk;
  } catch (const FatalError&) {
    return std::string(dosName);
  }
}

std::string OutputFileKey(std::string_view dosName) {
  const std::size_t leafStart = dosName.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::string leaf = AsciiUpperCase(dosName.substr(leafStart));
  try {
    const std::string_view folder = dosName.substr(0, leafStart);
    const HostPath directory =
        folder.empty() ? HostPath{".", true, true, false}
                       : ResolveDosName(folder, NameUse::kReading, SourcePlace::Current());
    FileIdentity identity;
    if (directory.exists && host_files::DirectoryIdentity(directory.path, identity) == 0) {
      return std::to_string(identity.volume) + ":" + std::to_string(identity.file) + "/" + leaf;
    }
  } catch (const FatalError&) {
    // A directory the lookup cannot reach: the save reports it in its turn.
  }
  std::string words = AsciiUpperCase(dosName);
  for (char& c : words) c = IsDosSeparator(c) ? '/' : c;
  return "?" + words;
}

FileFacts LookAt(std::string_view dosName, SourcePlace where) {
  FileFacts facts;
  facts.nameOnDisk = std::string(dosName);
  CheckDosName(dosName, where);
  const std::optional<HostPath> target = FindForReading(dosName, where);
  if (!target || !target->exists || target->isDirectory) return facts;
  facts.exists = true;
  facts.nameOnDisk = NameAsStored(dosName, target->path);
  Check(host_files::ModificationTime(target->path, facts.modified), FileStep::kOpen, where);
  return facts;
}

namespace {

// An existing output, opened once: everything about it is decided on this file, never by its
// name again.
struct EarlierOutput {
  OpenFile file;
  host_files::FileKind kind{};
  FileIdentity identity;
};

// Opens the file at the output's name and refuses it where a save must not replace it. None
// where the name is free, which only a file gone since it was located can be (`mayBeGone`).
std::optional<EarlierOutput> CheckEarlierOutput(const host_files::OutputPlace& place,
                                                const RunInputs& inputs,
                                                const ReplaceableFiles& replaceable, bool mayBeGone,
                                                const SourcePlace& where) {
  EarlierOutput earlier;
  NativeFile opened = -1;
  const int code = host_files::OpenExistingOutput(place, opened);
  earlier.file = OpenFile(opened);  // closed also where a check after the open refused it
  if (mayBeGone && host_files::MeansNotFound(code)) return std::nullopt;
  Check(code, FileStep::kOpen, where);
  Check(host_files::Describe(earlier.file.get(), earlier.kind, earlier.identity), FileStep::kOpen,
        where);
  if (earlier.kind == host_files::FileKind::kDirectory)
    RaiseFatalError(kPathFileAccessError, where);
  // A pipe or socket would take the song away, or hang the run: no device for a song.
  if (earlier.kind == host_files::FileKind::kPipeOrSocket)
    RaiseFatalError(kDeviceUnavailable, where);
  // Replacing the module or the table would lose it.
  if (inputs.Contains(earlier.identity)) RaiseFatalError(kPermissionDenied, where);
  // Another user's file in a directory everyone shares stays theirs, root's run or not.
  bool othersFile = false;
  Check(host_files::OwnedByAnotherInASharedDirectory(place, earlier.file.get(), othersFile),
        FileStep::kOpen, where);
  if (othersFile) RaiseFatalError(kPermissionDenied, where);
  bool locked = false;
  Check(host_files::TestForLocks(earlier.file.get(), locked), FileStep::kOpen, where);
  if (locked) RaiseFatalError(kPermissionDenied, where);
  // An append-only directory lets nothing in it be renamed or removed: a file there cannot be
  // replaced, and a temporary one named beside it would stay for good.
  if (earlier.kind == host_files::FileKind::kRegular) {
    bool keeps = false;
    Check(host_files::KeepsEveryEntry(place, keeps), FileStep::kOpen, where);
    if (keeps) RaiseFatalError(kPermissionDenied, where);
  }
  if (earlier.kind == host_files::FileKind::kRegular &&
      (replaceable.isOfItsKind == nullptr ||
       !MayBeReplaced(earlier.file.get(), replaceable, where))) {
    RaiseFatalError(kFileAlreadyExists, where);
  }
  return earlier;
}

// Whether the run saves many songs, and the directories it has looked in for killed runs'
// temporary files.
std::mutex directoriesCleanedMutex;
std::atomic<bool> manySongs{false};
std::vector<FileIdentity> directoriesCleaned;

// In a batch, looks for killed runs' temporary files once in each directory it saves in: a
// batch of many songs in one folder lists it once, not once a song (which doubled its time). A
// single run lists nothing: its save looks at its output's foreseen temporary name alone, so
// that a save costs the same in a folder of thousands of files as in one of a few.
void RemoveAbandonedTemporariesOnce(const host_files::OutputPlace& place,
                                    const SourcePlace& where) {
  // Where the system's side holds no directory open (it names the output by its whole path),
  // there is none to list.
  if (!manySongs || !place.directory.IsOpen()) return;
  host_files::FileKind kind{};
  FileIdentity directory;
  Check(host_files::Describe(place.directory.get(), kind, directory), FileStep::kOpen, where);
  {
    const std::lock_guard lock(directoriesCleanedMutex);
    if (std::find(directoriesCleaned.begin(), directoriesCleaned.end(), directory) !=
        directoriesCleaned.end()) {
      return;
    }
    directoriesCleaned.push_back(directory);
  }
  Check(host_files::RemoveAbandonedTemporaries(place), FileStep::kOpen, where);
}

// A device takes the song as it is written.
void WriteInPlace(EarlierOutput& device, std::span<const std::uint8_t> image,
                  const SourcePlace& where) {
  Check(host_files::PrepareInPlaceWrite(device.file.get()), FileStep::kOpen, where);
  WriteAll(device.file.get(), image, where);
  device.file.Close(where);
}

}  // namespace

void CountNamedFilesIn(std::atomic<unsigned>* count) { namedFilesCount = count; }

void StartRunsFileMemory() {
  StartFolderListings(false);
  manySongs = false;
  const std::lock_guard lock(directoriesCleanedMutex);
  directoriesCleaned.clear();
}

void ExpectManySongs() {
  StartFolderListings(true);
  manySongs = true;
}

std::string WriteFileSafely(std::string_view dosName, std::span<const std::uint8_t> image,
                            const RunInputs& inputs, const ReplaceableFiles& replaceable,
                            SourcePlace where) {
  CheckDosName(dosName, where);
  const HostPath target = ResolveDosName(dosName, NameUse::kWriting, where);
  if (target.isDirectory) RaiseFatalError(kPathFileAccessError, where);
  host_files::OutputPlace place;
  bool exists = false;
  Check(host_files::LocateOutput(target, place, exists), FileStep::kOpen, where);

  std::optional<EarlierOutput> earlier;
  if (exists) {
    earlier = CheckEarlierOutput(place, inputs, replaceable, false, where);
    if (earlier->kind == host_files::FileKind::kDevice) {
      WriteInPlace(*earlier, image, where);
      return NameAsStored(dosName, target.path);
    }
  }

  RemoveAbandonedTemporariesOnce(place, where);
  TemporaryOutput temporary(place, exists, where);
  WriteAll(temporary.file(), image, where);
  for (int attempt = 0;; ++attempt) {
    if (earlier) {
      Check(host_files::CarryOver(earlier->file.get(), temporary.file()), FileStep::kOpen, where);
      bool keepOpen = false;
      Check(host_files::HoldWhileSwapped(earlier->file.get(), keepOpen), FileStep::kOpen, where);
      if (!keepOpen) earlier->file.Close(where);
    }
    // The data on the disk before the name, the name before "Done!".
    Check(host_files::Flush(temporary.file()), FileStep::kTransfer, where);
    const FileIdentity* checked = earlier          ? &earlier->identity
                                  : place.deadLink ? &*place.deadLink
                                                   : nullptr;
    const bool placed = temporary.TakeThePlace(checked, where);
    // Held through the exchange, then let go quietly: nothing was written through it.
    if (earlier) earlier->file = OpenFile();
    if (placed) break;
    place.deadLink.reset();
    // Another file took the name while the song was written (another run's song, or anything
    // else): it is judged as an earlier file would have been, and replaced only where that one
    // could have been.
    if (attempt == kTemporaryNameAttempts) RaiseFatalError(kFileAlreadyExists, where);
    earlier = CheckEarlierOutput(place, inputs, replaceable, true, where);
    if (earlier && earlier->kind == host_files::FileKind::kDevice) {
      WriteInPlace(*earlier, image, where);
      return NameAsStored(dosName, target.path);
    }
  }
  temporary.FlushAndClose(where);
  return NameAsStored(dosName, target.path);
}

}  // namespace trackconv
