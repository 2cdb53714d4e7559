// The Windows side of the file layer: the calls the rules in files.cc are made of.

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <string>
#include <utility>

#include "trackconv/console_break_win32.h"
#include "trackconv/host_files.h"
#include "trackconv/system_calls_win32.h"
#include "trackconv/wide_text_win32.h"

namespace trackconv::host_files {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLargestTransfer = 1u << 20;

HANDLE AsHandle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
NativeFile AsNative(HANDLE file) { return reinterpret_cast<NativeFile>(file); }

int LastError() { return static_cast<int>(GetLastError()); }

int ErrorUnless(BOOL done) { return done ? 0 : LastError(); }

// The temporary file's whole path: beside the output, in the same directory.
std::wstring TemporaryPath(const OutputPlace& place, const std::string& leaf) {
  const std::wstring target = WideFromUtf8(place.name);
  return target.substr(0, target.find_last_of(L'\\') + 1) + WideFromUtf8(leaf);
}

// The kind of file a handle is open on: FILE_TYPE_DISK, _CHAR (a device), _PIPE.
int TypeOf(HANDLE file, DWORD& type) {
  SetLastError(NO_ERROR);  // FILE_TYPE_UNKNOWN is a failure only with an error set
  type = ActiveSystemCalls().getFileType(file);
  return type == FILE_TYPE_UNKNOWN ? LastError() : 0;
}

}  // namespace

int CloseFile(NativeFile file) {
  return ErrorUnless(ActiveSystemCalls().closeHandle(AsHandle(file)));
}

int ReadSome(NativeFile file, std::span<std::uint8_t> into, std::size_t& got) {
  DWORD count = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), kLargestTransfer));
  if (!ActiveSystemCalls().readFile(AsHandle(file), into.data(), asked, &count, nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) return static_cast<int>(error);
    count = 0;  // the writer is done
  }
  got = count;
  return 0;
}

int WriteSome(NativeFile file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  DWORD count = 0;
  const auto offered = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kLargestTransfer));
  if (!ActiveSystemCalls().writeFile(AsHandle(file), bytes.data(), offered, &count, nullptr)) {
    return LastError();
  }
  written = count;
  return 0;
}

int OpenForReading(const std::string& path, NativeFile& file) {
  const HANDLE opened =
      ActiveSystemCalls().createFile(WideFromUtf8(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  file = AsNative(opened);
  return 0;
}

int Describe(NativeFile file, FileKind& kind, FileIdentity& identity) {
  SystemCalls& sys = ActiveSystemCalls();
  DWORD type = 0;
  if (const int code = TypeOf(AsHandle(file), type); code != 0) return code;
  if (type == FILE_TYPE_PIPE) {
    kind = FileKind::kPipeOrSocket;
    return 0;
  }
  if (type != FILE_TYPE_DISK) {
    kind = FileKind::kDevice;  // the null device, a console
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!sys.getFileInformationByHandle(AsHandle(file), &information)) return LastError();
  kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                        : FileKind::kRegular;
  identity = {information.dwVolumeSerialNumber,
              (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  return 0;
}

bool MeansNotFound(int code) { return code == ERROR_FILE_NOT_FOUND; }

int DirectoryIdentity(const std::string& path, FileIdentity& identity) {
  SystemCalls& sys = ActiveSystemCalls();
  // A directory opens only with backup semantics; its attributes are all that is read.
  const HANDLE opened = sys.createFile(WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL described = sys.getFileInformationByHandle(opened, &information);
  const int code = described ? 0 : LastError();
  sys.closeHandle(opened);
  if (code == 0 && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ERROR_DIRECTORY;
  }
  identity = {information.dwVolumeSerialNumber,
              (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  return code;
}

int ModificationTime(const std::string& path, std::int64_t& nanoseconds) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!ActiveSystemCalls().getFileAttributesEx(WideFromUtf8(path).c_str(), GetFileExInfoStandard,
                                               &data)) {
    return LastError();
  }
  // Hundreds of nanoseconds since 1601.
  const std::uint64_t ticks = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                              data.ftLastWriteTime.dwLowDateTime;
  nanoseconds = static_cast<std::int64_t>(ticks) * 100;
  return 0;
}

int LocateOutput(const HostPath& target, OutputPlace& place, bool& exists) {
  // The lookup has found the file by its stored name already (or the null device); links are
  // left to the system.
  place.name = target.path;
  exists = target.exists;
  return 0;
}

int OpenExistingOutput(const OutputPlace& place, NativeFile& file) {
  SystemCalls& sys = ActiveSystemCalls();
  const std::wstring path = WideFromUtf8(place.name);
  // A file another program holds open without sharing it gives that program's refusal, also
  // one that would not let it be deleted, as the replace must. Read as well, so that what the
  // file is can be told from its first bytes; a device is written only.
  HANDLE opened = sys.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    opened =
        sys.createFile(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  file = AsNative(opened);
  DWORD type = 0;
  if (const int code = TypeOf(opened, type); code != 0 || type != FILE_TYPE_DISK) return code;
  // A read-only file is refused, as it always was; the attribute is checked here because not
  // every system enforces it for every user.
  BY_HANDLE_FILE_INFORMATION information{};
  if (!sys.getFileInformationByHandle(opened, &information)) return LastError();
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
  return 0;
}

int ReadStart(NativeFile file, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  while (got < into.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(got);
    DWORD count = 0;
    if (!ActiveSystemCalls().readFile(AsHandle(file), into.data() + got,
                                      static_cast<DWORD>(into.size() - got), &count, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastError();
    }
    if (count == 0) break;
    got += count;
  }
  return 0;
}

// Windows has no append-only directories.
int KeepsEveryEntry(const OutputPlace&, bool& keeps) {
  keeps = false;
  return 0;
}

// Windows has no sticky directories: its access lists decide.
int OwnedByAnotherInASharedDirectory(const OutputPlace&, NativeFile, bool& refused) {
  refused = false;
  return 0;
}

int TestForLocks(NativeFile file, bool& locked) {
  SystemCalls& sys = ActiveSystemCalls();
  locked = false;
  DWORD type = 0;
  if (const int code = TypeOf(AsHandle(file), type); code != 0 || type != FILE_TYPE_DISK) {
    return code;
  }
  // A lock on any byte of the file, the whole range a file can have.
  OVERLAPPED whole{};
  if (!sys.lockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION) return static_cast<int>(error);
    locked = true;
    return 0;
  }
  sys.unlockFileEx(AsHandle(file), 0, MAXDWORD, MAXDWORD, &whole);
  return 0;
}

int PrepareInPlaceWrite(NativeFile) { return 0; }

// The console's handler removes a temporary file on Ctrl+C and closing the console; one left by
// a run ended outright stays (the manual says so).
int RemoveAbandonedTemporaries(const OutputPlace&) { return 0; }

int RemoveIfAbandoned(const OutputPlace&, const std::string&, bool& removed) {
  removed = false;
  return 0;
}

// ReplaceFileW replaces no file that is open.
int HoldWhileSwapped(NativeFile, bool& keepOpen) {
  keepOpen = false;
  return 0;
}

int CreateTemporary(const OutputPlace& place, bool /*replacing*/, TemporaryFile& temporary,
                    bool& taken) {
  const std::wstring path = TemporaryPath(place, temporary.leaf);
  const EndingEventsHeld lock;
  const HANDLE created =
      ActiveSystemCalls().createFile(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return static_cast<int>(error);
  }
  ArmTemporaryFileRemoval(created, path);
  temporary.file = AsNative(created);
  return 0;
}

int RandomBytes(std::span<std::uint8_t> bytes) {
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status == 0 ? 0 : ERROR_GEN_FAILURE;
}

// ReplaceFileW itself keeps the earlier file's attributes, owner and access list.
int CarryOver(NativeFile, NativeFile) { return 0; }

int Flush(NativeFile file) {
  // Closed by an earlier try at naming it, after its flush: a file appeared at the new name.
  if (file == -1) return 0;
  return ErrorUnless(ActiveSystemCalls().flushFileBuffers(AsHandle(file)));
}

int CloseTemporary(TemporaryFile& temporary) {
  if (temporary.file == -1) return 0;
  {
    const EndingEventsHeld lock;
    ArmClosedTemporaryFileRemoval();
  }
  return CloseFile(std::exchange(temporary.file, -1));
}

namespace {

// Which file the name stands for now.
int IdentityAt(const std::wstring& path, FileIdentity& identity) {
  SystemCalls& sys = ActiveSystemCalls();
  const HANDLE opened = sys.createFile(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL described = sys.getFileInformationByHandle(opened, &information);
  const int code = described ? 0 : LastError();
  sys.closeHandle(opened);
  identity = {information.dwVolumeSerialNumber,
              (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  return code;
}

}  // namespace

int PlaceTemporary(const OutputPlace& place, TemporaryFile& temporary, const FileIdentity* checked,
                   Placing& outcome) {
  outcome = Placing::kPlaced;
  // Windows replaces no file that is open.
  if (const int code = CloseTemporary(temporary); code != 0) return code;
  const std::wstring target = WideFromUtf8(place.name);
  const std::wstring path = TemporaryPath(place, temporary.leaf);
  SystemCalls& sys = ActiveSystemCalls();
  const EndingEventsHeld lock;
  SetLastError(NO_ERROR);
  if (checked != nullptr) {
    // Windows has no exchange: right before ReplaceFileW, which keeps the earlier file's name,
    // attributes and rights, the name is checked to hold the file that was judged.
    FileIdentity now;
    const int code = IdentityAt(target, now);
    if (code == ERROR_FILE_NOT_FOUND) {
      checked = nullptr;  // gone meanwhile: the name is new again
    } else if (code != 0) {
      return code;
    } else if (now != *checked) {
      outcome = Placing::kOtherFileAtName;
      return 0;
    }
  }
  if (checked == nullptr) {
    // MoveFileExW gives a new file its name, never over a file that appeared there meanwhile,
    // and returns once the move is on the disk.
    if (!sys.moveFileEx(path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return LastError();
      outcome = Placing::kOtherFileAtName;
      return 0;
    }
  } else if (!sys.replaceFile(target.c_str(), path.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return LastError();
  }
  DisarmTemporaryFileRemoval();
  if (temporary.namedCount != nullptr) temporary.namedCount->fetch_add(1);
  return 0;
}

void RemoveTemporary(const OutputPlace& place, TemporaryFile& temporary) {
  const EndingEventsHeld lock;
  // Windows deletes no open file.
  if (temporary.file != -1)
    ActiveSystemCalls().closeHandle(AsHandle(std::exchange(temporary.file, -1)));
  ActiveSystemCalls().deleteFile(TemporaryPath(place, temporary.leaf).c_str());
  DisarmTemporaryFileRemoval();
}

// The replace or move above is done with the directory's entry on the disk.
int FlushDirectory(const OutputPlace&, const TemporaryFile&) { return 0; }

}  // namespace trackconv::host_files
