// The POSIX side of the file layer.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "trackconv/dos_name.h"
#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"
#include "trackconv/files.h"
#include "trackconv/system_calls.h"

namespace trackconv {
namespace {

constexpr int kTemporaryNameAttempts = 100;

// Devices and pipes are opened without waiting for a peer, then switched back to blocking.
void MakeBlocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

void WriteImage(int descriptor, std::span<const std::uint8_t> image, const SourcePlace& where) {
  ssize_t written = 0;
  do {
    written = ActiveSystemCalls().write(descriptor, image.data(), image.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) RaiseFileError(errno, FileStep::kTransfer, where);
  // The file system took fewer bytes than asked for: the disk is full.
  if (static_cast<std::size_t>(written) < image.size()) RaiseFatalError(kDiskFull, where);
}

void WriteInPlace(const std::string& path, std::span<const std::uint8_t> image,
                  const SourcePlace& where) {
  FileDescriptor descriptor(
      ActiveSystemCalls().open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0));
  if (descriptor.get() < 0) RaiseFileError(errno, FileStep::kOpen, where);
  MakeBlocking(descriptor.get());
  WriteImage(descriptor.get(), image, where);
  descriptor.Close(where);
}

// A temporary file beside the target; removed again unless it was renamed over the target.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& directory, mode_t mode, const SourcePlace& where) {
    SystemCalls& sys = ActiveSystemCalls();
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      path_ = directory + "/.adconv-" + std::to_string(getpid()) + "-" + std::to_string(attempt) +
              ".tmp";
      descriptor_ =
          FileDescriptor(sys.open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (descriptor_.get() >= 0) return;
      if (errno != EEXIST) RaiseFileError(errno, FileStep::kOpen, where);
    }
    RaiseFatalError(kTooManyFiles, where);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!renamed_) ActiveSystemCalls().unlink(path_.c_str());
  }

  int descriptor() const { return descriptor_.get(); }
  void Close(const SourcePlace& where) { descriptor_.Close(where); }

  void RenameOver(const std::string& target, const SourcePlace& where) {
    if (ActiveSystemCalls().rename(path_.c_str(), target.c_str()) != 0) {
      RaiseFileError(errno, FileStep::kOpen, where);
    }
    renamed_ = true;
  }

 private:
  std::string path_;
  FileDescriptor descriptor_;
  bool renamed_ = false;
};

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A link keeps pointing where it did: the file it names is the one replaced.
std::string FollowLinks(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (number_ >= 0) ActiveSystemCalls().close(number_);
    number_ = std::exchange(other.number_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (number_ >= 0) ActiveSystemCalls().close(number_);
}

void FileDescriptor::Close(const SourcePlace& where) {
  const int number = std::exchange(number_, -1);
  if (ActiveSystemCalls().close(number) != 0 && errno != EINTR) {
    RaiseFileError(errno, FileStep::kTransfer, where);
  }
}

std::size_t InputFile::ReadSome(std::span<std::uint8_t> into) {
  ssize_t got = 0;
  do {
    got = ActiveSystemCalls().read(descriptor_.get(), into.data(), into.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) RaiseFileError(errno, FileStep::kTransfer);
  return static_cast<std::size_t>(got);
}

InputFile OpenInputFile(std::string_view dosName, SourcePlace where) {
  CheckDosName(dosName, where);
  const HostPath target = ResolveDosName(dosName, where);
  if (!target.exists) RaiseFatalError(kFileNotFound, where);
  if (S_ISDIR(target.status.st_mode)) RaiseFatalError(kPathFileAccessError, where);

  SystemCalls& sys = ActiveSystemCalls();
  FileDescriptor descriptor(
      sys.open(target.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0));
  if (descriptor.get() < 0) {
    const std::uint8_t number =
        errno == ENOENT ? std::uint8_t{kFileNotFound} : ErrorNumberForErrno(errno, FileStep::kOpen);
    RaiseFatalError(number, where);
  }
  MakeBlocking(descriptor.get());
  return InputFile(std::move(descriptor));
}

void WriteFileSafely(std::string_view dosName, std::span<const std::uint8_t> image,
                     SourcePlace where) {
  CheckDosName(dosName, where);
  const HostPath target = ResolveDosName(dosName, where);
  mode_t mode = 0;
  std::string finalPath = target.path;
  if (target.exists) {
    if (S_ISDIR(target.status.st_mode)) RaiseFatalError(kPathFileAccessError, where);
    if (!S_ISREG(target.status.st_mode)) return WriteInPlace(target.path, image, where);
    // An existing file that may not be written is refused, as it always was.
    const int probe = ActiveSystemCalls().open(target.path.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (probe < 0) RaiseFileError(errno, FileStep::kOpen, where);
    ActiveSystemCalls().close(probe);
    mode = target.status.st_mode & 07777;
    finalPath = FollowLinks(target.path);
  }

  TemporaryFile temporary(DirectoryOf(finalPath), target.exists ? 0600 : 0666, where);
  if (target.exists && ActiveSystemCalls().fchmod(temporary.descriptor(), mode) != 0) {
    RaiseFileError(errno, FileStep::kOpen, where);
  }
  WriteImage(temporary.descriptor(), image, where);
  temporary.Close(where);
  temporary.RenameOver(finalPath, where);
}

}  // namespace trackconv
