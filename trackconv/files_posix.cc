// The POSIX side of the file layer.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "trackconv/dos_name.h"
#include "trackconv/ending_signals_posix.h"
#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"
#include "trackconv/files.h"
#include "trackconv/system_calls_posix.h"

namespace trackconv {
namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr int kMostLinksFollowed = 40;  // as the kernel allows in one path

// An open file as the POSIX calls take it.
int Fd(const FileDescriptor& file) { return static_cast<int>(file.get()); }

// An output device or pipe is opened without waiting for a reader (a pipe with none is an
// unavailable device), then switched back to blocking.
void MakeBlocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

// Keeps writing until every byte is out: a pipe or terminal may take fewer bytes than asked
// (after a stop and continue, say). Only a write that moves nothing, or fails for want of
// space, means the disk is full.
void WriteImage(int descriptor, std::span<const std::uint8_t> image, const SourcePlace& where) {
  while (!image.empty()) {
    const ssize_t written = ActiveSystemCalls().write(descriptor, image.data(), image.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseFileError(errno, FileStep::kTransfer, where);
    }
    if (written == 0) RaiseFatalError(kDiskFull, where);
    image = image.subspan(static_cast<std::size_t>(written));
  }
}

void WriteInPlace(const std::string& path, std::span<const std::uint8_t> image,
                  const SourcePlace& where) {
  FileDescriptor descriptor(
      ActiveSystemCalls().open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0));
  if (descriptor.get() < 0) RaiseFileError(errno, FileStep::kOpen, where);
  MakeBlocking(Fd(descriptor));
  WriteImage(Fd(descriptor), image, where);
  descriptor.Close(where);
}

// A file named relative to an open directory, so no path grows longer than the one given.
struct DirectoryEntry {
  FileDescriptor directory;
  std::string name;
};

// Opens the directory `path` names, relative to `base` unless it is absolute.
FileDescriptor OpenDirectory(int base, const std::string& path, const SourcePlace& where) {
  FileDescriptor directory(
      ActiveSystemCalls().openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  if (directory.get() < 0) RaiseFileError(errno, FileStep::kOpen, where);
  return directory;
}

DirectoryEntry SplitAtLastSeparator(int base, const std::string& path, const SourcePlace& where) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {OpenDirectory(base, ".", where), path};
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  return {OpenDirectory(base, directory, where), path.substr(slash + 1)};
}

// A link keeps pointing where it did: the file it finally names is the one replaced. Each
// link's text is taken relative to the directory the link sits in.
DirectoryEntry FollowLinks(DirectoryEntry entry, const SourcePlace& where) {
  SystemCalls& sys = ActiveSystemCalls();
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    struct stat status {};
    if (sys.fstatat(Fd(entry.directory), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      RaiseFileError(errno, FileStep::kOpen, where);
    }
    if (!S_ISLNK(status.st_mode)) return entry;
    std::string text(PATH_MAX, '\0');
    const ssize_t length =
        sys.readlinkat(Fd(entry.directory), entry.name.c_str(), text.data(), text.size());
    if (length < 0) RaiseFileError(errno, FileStep::kOpen, where);
    text.resize(static_cast<std::size_t>(length));
    entry = SplitAtLastSeparator(Fd(entry.directory), text, where);
    if (entry.name.empty()) RaiseFatalError(kPathFileAccessError, where);
  }
  RaiseFileError(ELOOP, FileStep::kOpen, where);
}

// The new file takes the earlier one's place: its permission bits, its group where the
// process may set it (owner and group when it runs as root), and its set-user-ID and
// set-group-ID bits only where owner and group are both kept.
void TakeOverOwnerAndMode(int descriptor, const struct stat& earlier, const SourcePlace& where) {
  SystemCalls& sys = ActiveSystemCalls();
  struct stat now {};
  if (sys.fstat(descriptor, &now) != 0) RaiseFileError(errno, FileStep::kOpen, where);
  bool ownerKept = now.st_uid == earlier.st_uid;
  bool groupKept = now.st_gid == earlier.st_gid;
  if (!ownerKept || !groupKept) {
    const bool root = geteuid() == 0;
    // A refusal (a group the user is not in, say) leaves the new file's own owner and group.
    if (sys.fchown(descriptor, root ? earlier.st_uid : static_cast<uid_t>(-1), earlier.st_gid) ==
        0) {
      ownerKept = ownerKept || root;
      groupKept = true;
    }
  }
  mode_t mode = earlier.st_mode & 01777;
  if (ownerKept && groupKept) mode |= earlier.st_mode & (S_ISUID | S_ISGID);
  if (sys.fchmod(descriptor, mode) != 0) RaiseFileError(errno, FileStep::kOpen, where);
}

// A temporary file in the target's directory. It is removed again unless it was renamed over
// the target, also when a signal ends the run while it exists.
class TemporaryFile {
 public:
  TemporaryFile(int directory, mode_t mode, const SourcePlace& where) : directory_(directory) {
    SystemCalls& sys = ActiveSystemCalls();
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      name_ = ".adconv-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
      int openError = 0;
      {
        const EndingSignalsHeld held;
        descriptor_ = FileDescriptor(
            sys.openat(directory, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (descriptor_.get() >= 0) {
          ArmTemporaryFileRemoval(directory, name_.c_str());
          return;
        }
        openError = errno;
      }
      if (openError != EEXIST) RaiseFileError(openError, FileStep::kOpen, where);
    }
    RaiseFatalError(kTooManyFiles, where);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (renamed_) return;
    descriptor_ = FileDescriptor();  // closed before it is removed
    const EndingSignalsHeld held;
    ActiveSystemCalls().unlinkat(directory_, name_.c_str(), 0);
    DisarmTemporaryFileRemoval();
  }

  int descriptor() const { return Fd(descriptor_); }
  void Close(const SourcePlace& where) { descriptor_.Close(where); }

  void RenameOver(const std::string& target, const SourcePlace& where) {
    const EndingSignalsHeld held;
    if (ActiveSystemCalls().renameat(directory_, name_.c_str(), directory_, target.c_str()) != 0) {
      RaiseFileError(errno, FileStep::kOpen, where);
    }
    renamed_ = true;
    DisarmTemporaryFileRemoval();
  }

 private:
  int directory_;
  std::string name_;
  FileDescriptor descriptor_;
  bool renamed_ = false;
};

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (number_ >= 0) ActiveSystemCalls().close(static_cast<int>(number_));
    number_ = std::exchange(other.number_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (number_ >= 0) ActiveSystemCalls().close(static_cast<int>(number_));
}

void FileDescriptor::Close(const SourcePlace& where) {
  const int number = static_cast<int>(std::exchange(number_, -1));
  if (ActiveSystemCalls().close(number) != 0 && errno != EINTR) {
    RaiseFileError(errno, FileStep::kTransfer, where);
  }
}

std::size_t InputFile::ReadSome(std::span<std::uint8_t> into) {
  ssize_t got = 0;
  do {
    got = ActiveSystemCalls().read(Fd(descriptor_), into.data(), into.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) RaiseFileError(errno, FileStep::kTransfer);
  return static_cast<std::size_t>(got);
}

InputFile OpenInputFile(std::string_view dosName, SourcePlace where) {
  CheckDosName(dosName, where);
  const HostPath target = ResolveDosName(dosName, where);
  if (!target.exists) RaiseFatalError(kFileNotFound, where);
  if (target.isDirectory) RaiseFatalError(kPathFileAccessError, where);

  // Opened the normal, waiting way: a pipe with no writer yet is waited for, as cat does.
  FileDescriptor descriptor(
      ActiveSystemCalls().open(target.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0));
  if (descriptor.get() < 0) {
    const std::uint8_t number = errno == ENOENT ? std::uint8_t{kFileNotFound}
                                                : ErrorNumberForSystemError(errno, FileStep::kOpen);
    RaiseFatalError(number, where);
  }
  return InputFile(std::move(descriptor));
}

void WriteFileSafely(std::string_view dosName, std::span<const std::uint8_t> image,
                     SourcePlace where) {
  CheckDosName(dosName, where);
  const HostPath target = ResolveDosName(dosName, where);
  if (target.exists) {
    if (target.isDirectory) RaiseFatalError(kPathFileAccessError, where);
    if (!target.isRegularFile) return WriteInPlace(target.path, image, where);
  }

  DirectoryEntry entry = SplitAtLastSeparator(AT_FDCWD, target.path, where);
  std::optional<struct stat> earlier;
  if (target.exists) {
    entry = FollowLinks(std::move(entry), where);
    // An existing file that may not be written is refused, as it always was.
    FileDescriptor probe(ActiveSystemCalls().openat(Fd(entry.directory), entry.name.c_str(),
                                                    O_WRONLY | O_NOCTTY | O_CLOEXEC, 0));
    if (probe.get() < 0) RaiseFileError(errno, FileStep::kOpen, where);
    earlier.emplace();
    if (ActiveSystemCalls().fstat(Fd(probe), &*earlier) != 0) {
      RaiseFileError(errno, FileStep::kOpen, where);
    }
    probe.Close(where);
  }

  TemporaryFile temporary(Fd(entry.directory), earlier ? 0600 : 0666, where);
  if (earlier) TakeOverOwnerAndMode(temporary.descriptor(), *earlier, where);
  WriteImage(temporary.descriptor(), image, where);
  temporary.Close(where);
  temporary.RenameOver(entry.name, where);
}

}  // namespace trackconv
