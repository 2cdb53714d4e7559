// The Windows side of the file layer.

#include <windows.h>

#include <algorithm>
#include <string>

#include "trackconv/console_break_win32.h"
#include "trackconv/dos_name.h"
#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"
#include "trackconv/files.h"
#include "trackconv/system_calls_win32.h"
#include "trackconv/wide_text_win32.h"

namespace trackconv {
namespace {

// Opens, reads and writes files through the Win32 calls and turns their failures into the
// program's fatal errors. An input is resolved, opened and then read piece by piece. An output
// that is a regular file or a new name goes into a temporary file beside the target, which is
// closed and then moved onto the name; a device is written directly. Until that last move the
// target's name is untouched, so an earlier failure leaves its content alone. Handles are owned by
// FileDescriptor, where -1 means none, the same value as INVALID_HANDLE_VALUE.
constexpr int kTemporaryNameAttempts = 100;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
NativeFile AsNative(HANDLE file) { return reinterpret_cast<NativeFile>(file); }

// Call this straight after the failing call, since another system call in between may replace the
// last error.
[[noreturn]] void RaiseLastError(FileStep step, const SourcePlace& where) {
  RaiseFileError(static_cast<int>(GetLastError()), step, where);
}

// Keeps writing until every byte is out; a write that moves nothing means the disk is full.
void WriteAll(HANDLE file, std::span<const std::uint8_t> image, const SourcePlace& where) {
  while (!image.empty()) {
    DWORD written = 0;
    // The cap keeps the size within a DWORD: 2,500,000 bytes go out as 1,048,576, 1,048,576 and
    // 402,848. An empty image skips the loop and writes nothing.
    const auto count = static_cast<DWORD>(std::min<std::size_t>(image.size(), 1u << 20));
    if (!ActiveSystemCalls().writeFile(file, image.data(), count, &written, nullptr)) {
      RaiseLastError(FileStep::kTransfer, where);
    }
    if (written == 0) RaiseFatalError(kDiskFull, where);
    image = image.subspan(written);
  }
}

// A device (the null device) is written where it is.
void WriteInPlace(const std::wstring& path, std::span<const std::uint8_t> image,
                  const SourcePlace& where) {
  FileDescriptor device(AsNative(ActiveSystemCalls().createFile(
      path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)));
  if (AsHandle(device.get()) == INVALID_HANDLE_VALUE) RaiseLastError(FileStep::kOpen, where);
  WriteAll(AsHandle(device.get()), image, where);
  device.Close(where);
}

// The path must contain a backslash. For C:\A.BIN this gives "C:", and the separator added by the
// caller makes it the root directory again.
std::wstring DirectoryOf(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L'\\'));
}

// A temporary file made new beside the target. It is removed again (closed first: Windows
// deletes no open file) unless it took the target's place, also when the console ends the run.
class TemporaryFile {
 public:
  TemporaryFile(const std::wstring& directory, const SourcePlace& where) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      // The process number keeps concurrent runs apart and the attempt number steps past
      // leftovers: process 4242 tries .adconv-4242-0.tmp, then .adconv-4242-1.tmp.
      path_ = directory + L"\\.adconv-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(attempt) + L".tmp";
      DWORD error = 0;
      {
        // Creation and registration share one lock, so other code taking it cannot find a file
        // that exists but is not yet guarded.
        const TemporaryFileLock lock;
        // CREATE_NEW fails on an existing name instead of opening it, so another file's content is
        // not overwritten.
        const HANDLE file =
            ActiveSystemCalls().createFile(path_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
          file_ = FileDescriptor(AsNative(file));
          GuardOpenTemporaryFile(file, path_);
          return;
        }
        // Saved before the lock's destructor runs, which could change the last error.
        error = GetLastError();
      }
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        RaiseFileError(static_cast<int>(error), FileStep::kOpen, where);
      }
    }
    RaiseFatalError(kTooManyFiles, where);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (placed_) return;
    const TemporaryFileLock lock;
    // Does nothing if Close() already emptied the descriptor; otherwise the handle is closed here
    // and a failure is ignored.
    file_ = FileDescriptor();
    ActiveSystemCalls().deleteFile(path_.c_str());
    ReleaseTemporaryFile();
  }

  HANDLE handle() const { return AsHandle(file_.get()); }

  void Close(const SourcePlace& where) {
    {
      // The guard is told before the handle is closed, because afterwards Windows may give the
      // same handle value to another object.
      const TemporaryFileLock lock;
      GuardClosedTemporaryFile();
    }
    file_.Close(where);
  }

  // One step: ReplaceFileW keeps the name, attributes and rights of an existing target;
  // MoveFileExW gives a new one its name.
  void TakePlaceOf(const std::wstring& target, bool targetExists, const SourcePlace& where) {
    // Call after Close(). Moving and releasing the guard under one lock keeps the guard from
    // acting on a name that has already moved.
    const TemporaryFileLock lock;
    SystemCalls& sys = ActiveSystemCalls();
    // Without MOVEFILE_REPLACE_EXISTING, the move fails if a file has appeared at the target since
    // the lookup. For a replacement, failing to merge attributes or access rights does not stop
    // it, and no backup is kept.
    const BOOL placed = targetExists
                            ? sys.replaceFile(target.c_str(), path_.c_str(), nullptr,
                                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                            : sys.moveFileEx(path_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!placed) RaiseLastError(FileStep::kOpen, where);
    placed_ = true;
    ReleaseTemporaryFile();
  }

 private:
  // Needed after the handle is closed too: both the move and the deletion go by name.
  std::wstring path_;
  FileDescriptor file_;
  bool placed_ = false;
};

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (number_ != -1) ActiveSystemCalls().closeHandle(AsHandle(number_));
    number_ = std::exchange(other.number_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (number_ != -1) ActiveSystemCalls().closeHandle(AsHandle(number_));
}

void FileDescriptor::Close(const SourcePlace& where) {
  // Emptied first, so the destructor does not close the handle again if closing fails. The
  // descriptor must be open, as -1 is not tested for.
  const NativeFile number = std::exchange(number_, -1);
  if (!ActiveSystemCalls().closeHandle(AsHandle(number)))
    RaiseLastError(FileStep::kTransfer, where);
}

std::size_t InputFile::ReadSome(std::span<std::uint8_t> into) {
  DWORD got = 0;
  // One call gives at most 1 MiB, so a short count is not the end of the input; a caller with a
  // larger buffer has to call again.
  const auto count = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 20));
  if (!ActiveSystemCalls().readFile(AsHandle(descriptor_.get()), into.data(), count, &got,
                                    nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer is done
    RaiseFileError(static_cast<int>(error), FileStep::kTransfer);
  }
  return got;
}

InputFile OpenInputFile(std::string_view dosName, SourcePlace where) {
  CheckDosName(dosName, where);
  const HostPath target = ResolveDosName(dosName, where);
  if (!target.exists) RaiseFatalError(kFileNotFound, where);
  if (target.isDirectory) RaiseFatalError(kPathFileAccessError, where);
  const std::wstring path = WideFromUtf8(target.path);
  // Sharing everything lets the open succeed beside programs that already have the file open for
  // writing.
  FileDescriptor file(
      AsNative(ActiveSystemCalls().createFile(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (AsHandle(file.get()) == INVALID_HANDLE_VALUE) RaiseLastError(FileStep::kOpen, where);
  return InputFile(std::move(file));
}

void WriteFileSafely(std::string_view dosName, std::span<const std::uint8_t> image,
                     SourcePlace where) {
  CheckDosName(dosName, where);
  const HostPath target = ResolveDosName(dosName, where);
  const std::wstring path = WideFromUtf8(target.path);
  if (target.exists) {
    if (target.isDirectory) RaiseFatalError(kPathFileAccessError, where);
    if (!target.isRegularFile) return WriteInPlace(path, image, where);
    // A read-only file is refused, as it always was; the attribute is checked here because not
    // every system enforces it for every user.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!ActiveSystemCalls().getFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data)) {
      RaiseLastError(FileStep::kOpen, where);
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      RaiseFatalError(kPathFileAccessError, where);
    }
    // A file another program holds open without sharing it gives that program's refusal.
    FileDescriptor probe(AsNative(ActiveSystemCalls().createFile(
        path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)));
    if (AsHandle(probe.get()) == INVALID_HANDLE_VALUE) RaiseLastError(FileStep::kOpen, where);
    // The probe only tests access: OPEN_EXISTING does not truncate, so the earlier content stays.
    // It is closed before the replacement begins.
    probe.Close(where);
  }
  TemporaryFile temporary(DirectoryOf(path), where);
  WriteAll(temporary.handle(), image, where);
  // Closing before the move lets a failure reported at close end the save while the target is
  // still unchanged.
  temporary.Close(where);
  // Uses the answer from the lookup above, so a target that has vanished since then makes the
  // replacement fail.
  temporary.TakePlaceOf(path, target.exists, where);
}

}  // namespace trackconv
