// The POSIX side of the file layer: the calls the rules in files.cc are made of.

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trackconv/ending_signals_posix.h"
#include "trackconv/host_files.h"
#include "trackconv/system_calls_posix.h"

namespace trackconv::host_files {
namespace {

constexpr int kMostLinksFollowed = 40;  // as the kernel allows in one path
constexpr int kLockProbeAttempts = 50;
// A temporary file in use is marked by a lock on one byte far past any content; the lock probe
// of an output looks at the bytes before it, so a run's mark is never another program's lock.
constexpr off_t kInUseMark = off_t{1} << 62;
constexpr long kLockProbePauseNanoseconds = 2'000'000;
constexpr std::string_view kAccessAclName = "system.posix_acl_access";
constexpr std::string_view kUserAttributePrefix = "user.";
// The program's mark on a temporary file while it stands under its drawn name: a user
// attribute, which no file the program did not make carries (a file an exchange has swapped
// out under that name included), so the cleaner decides by it and by no file system's time
// rules.
constexpr std::string_view kTemporaryMarkName = "user.adconv-temporary";
constexpr std::string_view kTemporaryMarkValue = "adconv";

int Fd(NativeFile file) { return static_cast<int>(file); }

// The lock record of the in-use mark: one byte far past any content, of the given type.
struct flock InUseMark(short type) {
  struct flock mark {};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = kInUseMark;
  mark.l_len = 1;
  return mark;
}

int ErrorOf(int result) { return result < 0 ? errno : 0; }

// Makes the call again for as long as a signal interrupts it.
template <class Call>
auto Uninterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// In a sticky directory that others may write, the kernel follows a link only for the link's
// owner or where the directory's owner owns the link; the same holds here, whatever the
// system's own setting, since the link is followed by hand.
bool MayFollow(const struct stat& link, const struct stat& directory) {
  const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

// Reads the text of the link open as `link` (O_PATH): the very link whose owner was checked.
int ReadLinkText(int link, std::string& text) {
  text.assign(PATH_MAX, '\0');
  const ssize_t length = ActiveSystemCalls().readlinkat(link, "", text.data(), text.size());
  if (length < 0) return errno;
  text.resize(static_cast<std::size_t>(length));
  return 0;
}

// A link of /proc that names a process's own directory (/proc/self, /proc/thread-self): its
// text is numbers and "task". Every other link there (a descriptor, cwd, exe) is resolved by the
// kernel from what the process holds, not from its text, and is no name to walk: the screen
// (/dev/stdout) or a pipe is never a file to replace.
bool NamesAProcessDirectory(std::string_view text) {
  if (text.empty() || text.front() == '/') return false;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (part != "task" && (part.empty() || part.find_first_not_of("0123456789") != part.npos)) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

int IsOnProcFileSystem(int directory, bool& onProc) {
  struct statfs status {};
  if (ActiveSystemCalls().fstatfs(directory, &status) != 0) return errno;
  onProc = status.f_type == PROC_SUPER_MAGIC;
  return 0;
}

int WalkToDirectory(int base, const std::string& path, OutputPlace& place, int& linksLeft,
                    bool* readable = nullptr);

// Follows the links that the entry `start` leads through, by hand, each as the kernel would
// follow it for this user (MayFollow), at most `linksLeft` of them in the whole path. Ends at
// an entry that is no link: `exists`, with `found` (where wanted) open on it (O_PATH) and
// `reached` its place where that is not `start` (`elsewhere`). A link that names nothing
// stands for itself: not `exists`.
int FollowEntry(const OutputPlace& start, int& linksLeft, OutputPlace& reached, bool& elsewhere,
                bool& exists, OpenFile* found, struct stat& status) {
  SystemCalls& sys = ActiveSystemCalls();
  const OutputPlace* entry = &start;
  exists = false;
  elsewhere = false;
  for (;;) {
    const int directory = Fd(entry->directory.get());
    // Where no descriptor of it is wanted, what the entry is takes one call; a link is opened
    // as below, so that the text read is that of the link examined.
    if (found == nullptr) {
      if (sys.fstatat(directory, entry->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : errno;
      }
      if (!S_ISLNK(status.st_mode)) {
        exists = true;
        return 0;
      }
    }
    // Each entry is examined through one descriptor of its own (the link itself, not
    // followed): what is checked is what is acted on.
    OpenFile examined(
        sys.openat(directory, entry->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (examined.get() < 0) return errno == ENOENT ? 0 : errno;
    if (sys.fstat(Fd(examined.get()), &status) != 0) return errno;
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      if (found != nullptr) *found = std::move(examined);
      return 0;
    }
    if (linksLeft-- == 0) return ELOOP;
    struct stat directoryStatus {};
    if (sys.fstat(directory, &directoryStatus) != 0) return errno;
    if (!MayFollow(status, directoryStatus)) return EACCES;
    std::string text;
    if (const int code = ReadLinkText(Fd(examined.get()), text); code != 0) return code;
    bool onProc = false;
    if (const int code = IsOnProcFileSystem(directory, onProc); code != 0) return code;
    if (onProc && !NamesAProcessDirectory(text)) return ENXIO;
    OutputPlace next;
    if (const int code = WalkToDirectory(directory, text, next, linksLeft); code != 0) {
      return code == ENOENT ? 0 : code;
    }
    if (next.name.empty()) return EISDIR;
    reached = std::move(next);
    elsewhere = true;
    entry = &reached;
  }
}

// Walks `path`, relative to the directory `base` unless it is absolute, to the directory that
// holds its last part, following every link on the way by hand (FollowEntry). `place` gets that
// directory (O_PATH) and the last part's name. Where `readable` is given and the path names no
// directory on the way, the starting directory is opened for reading if allowed, as the
// place's directory must be to be flushed, and `readable` tells whether it was.
int WalkToDirectory(int base, const std::string& path, OutputPlace& place, int& linksLeft,
                    bool* readable) {
  SystemCalls& sys = ActiveSystemCalls();
  const std::size_t lastSlash = path.find_last_of('/');
  const std::size_t lastStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
  const char* top = !path.empty() && path.front() == '/' ? "/" : ".";
  OpenFile directory;
  if (readable != nullptr) {
    *readable = false;
    if (lastStart == 0) {
      directory = OpenFile(sys.openat(base, top, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
      if (directory.get() < 0 && errno != EACCES) return errno;
      *readable = directory.get() >= 0;
    }
  }
  if (directory.get() < 0) {
    directory = OpenFile(sys.openat(base, top, O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (directory.get() < 0) return errno;
  }
  for (std::size_t start = 0; start < lastStart;) {
    const std::size_t end = path.find('/', start);
    OutputPlace entry{std::move(directory), path.substr(start, end - start), std::nullopt};
    start = end + 1;
    if (entry.name.empty() || entry.name == ".") {
      directory = std::move(entry.directory);
      continue;
    }
    OutputPlace reached;
    bool elsewhere = false;
    bool exists = false;
    struct stat status {};
    if (const int code =
            FollowEntry(entry, linksLeft, reached, elsewhere, exists, &directory, status);
        code != 0) {
      return code;
    }
    if (!exists) return ENOENT;
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  }
  place.directory = std::move(directory);
  place.name = path.substr(lastStart);
  return 0;
}

// Copies the earlier file's access list and user attributes; an attribute the file system does
// not keep is no loss. The access list must be set after the mode, which would rewrite it.
// An access list as the kernel stores it: a 4-byte header, then entries of a 16-bit tag, 16-bit
// permissions and a 32-bit id, little-endian.
constexpr std::size_t kAclHeaderBytes = 4;
constexpr std::size_t kAclEntryBytes = 8;
constexpr std::uint16_t kAclGroupObject = 0x04;
constexpr std::uint16_t kAclOther = 0x20;

// The owning group's entry no more than everyone's: the new file's group is another than the
// earlier file's, and must not gain what that group had (as the mode's group bits do not).
void NarrowOwningGroup(std::vector<char>& acl) {
  const auto tagAt = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(acl[at]) |
                                      static_cast<std::uint8_t>(acl[at + 1]) << 8);
  };
  int otherPermissions = -1;
  for (std::size_t at = kAclHeaderBytes; at + kAclEntryBytes <= acl.size(); at += kAclEntryBytes) {
    if (tagAt(at) == kAclOther) otherPermissions = static_cast<std::uint8_t>(acl[at + 2]);
  }
  if (otherPermissions < 0) return;
  for (std::size_t at = kAclHeaderBytes; at + kAclEntryBytes <= acl.size(); at += kAclEntryBytes) {
    if (tagAt(at) == kAclGroupObject) {
      acl[at + 2] = static_cast<char>(static_cast<std::uint8_t>(acl[at + 2]) & otherPermissions);
    }
  }
}

int CopyAttribute(int earlier, int replacement, const std::string& name,
                  bool narrowOwningGroup = false) {
  SystemCalls& sys = ActiveSystemCalls();
  const ssize_t size = sys.fgetxattr(earlier, name.c_str(), nullptr, 0);
  if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
  std::vector<char> value(static_cast<std::size_t>(size));
  const ssize_t got = sys.fgetxattr(earlier, name.c_str(), value.data(), value.size());
  if (got < 0) return errno == ENODATA ? 0 : errno;
  value.resize(static_cast<std::size_t>(got));
  if (narrowOwningGroup) NarrowOwningGroup(value);
  // Any failure here is one: a new file without the earlier one's list would change who may
  // use it.
  if (sys.fsetxattr(replacement, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) !=
      0) {
    return errno == ENOTSUP ? EACCES : errno;
  }
  return 0;
}

// Removes the replacement's access list where the earlier file has none; `earlierHasOne` tells
// whether it has.
int RemoveAccessListUnlessIn(int earlier, int replacement, bool& earlierHasOne) {
  SystemCalls& sys = ActiveSystemCalls();
  earlierHasOne = sys.fgetxattr(earlier, kAccessAclName.data(), nullptr, 0) >= 0;
  if (earlierHasOne) return 0;
  if (errno == ENOTSUP) return 0;  // no access lists here at all
  if (errno != ENODATA) return errno;
  if (sys.fremovexattr(replacement, kAccessAclName.data()) == 0) return 0;
  return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
}

// Gives the unnamed file open as `file` the name `name` in `directory`, through its entry in
// /proc (as any user may), or where /proc is not there, directly (as a privileged one may).
int LinkUnnamed(NativeFile file, int directory, const std::string& name) {
  SystemCalls& sys = ActiveSystemCalls();
  const std::string entry = "/proc/self/fd/" + std::to_string(Fd(file));
  const int result =
      sys.linkat(AT_FDCWD, entry.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW);
  if (result == 0 || errno != ENOENT) return result;
  return sys.linkat(Fd(file), "", directory, name.c_str(), AT_EMPTY_PATH);
}

int CopyUserAttributes(int earlier, int replacement) {
  SystemCalls& sys = ActiveSystemCalls();
  const ssize_t size = sys.flistxattr(earlier, nullptr, 0);
  if (size < 0) return errno == ENOTSUP ? 0 : errno;
  if (size == 0) return 0;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t got = sys.flistxattr(earlier, names.data(), names.size());
  if (got < 0) return errno;
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.compare(0, kUserAttributePrefix.size(), kUserAttributePrefix) != 0) continue;
    if (name == kTemporaryMarkName) continue;  // the run sets the new file's own
    if (const int code = CopyAttribute(earlier, replacement, name); code != 0) return code;
  }
  return 0;
}

}  // namespace

int CloseFile(NativeFile file) {
  if (ActiveSystemCalls().close(Fd(file)) != 0 && errno != EINTR) return errno;
  return 0;
}

int ReadSome(NativeFile file, std::span<std::uint8_t> into, std::size_t& got) {
  const ssize_t result =
      Uninterrupted([&] { return ActiveSystemCalls().read(Fd(file), into.data(), into.size()); });
  if (result < 0) return errno;
  got = static_cast<std::size_t>(result);
  return 0;
}

int WriteSome(NativeFile file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  const ssize_t result = Uninterrupted(
      [&] { return ActiveSystemCalls().write(Fd(file), bytes.data(), bytes.size()); });
  if (result < 0) return errno;
  written = static_cast<std::size_t>(result);
  return 0;
}

int OpenForReading(const std::string& path, NativeFile& file) {
  // The normal, waiting way: a pipe with no writer yet is waited for, as cat does.
  const int fd = ActiveSystemCalls().open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  file = fd;
  return 0;
}

int Describe(NativeFile file, FileKind& kind, FileIdentity& identity) {
  struct stat status {};
  if (ActiveSystemCalls().fstat(Fd(file), &status) != 0) return errno;
  if (S_ISREG(status.st_mode)) {
    kind = FileKind::kRegular;
  } else if (S_ISDIR(status.st_mode)) {
    kind = FileKind::kDirectory;
  } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    kind = FileKind::kPipeOrSocket;
  } else {
    kind = FileKind::kDevice;
  }
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  return 0;
}

bool MeansNotFound(int code) { return code == ENOENT; }

int DirectoryIdentity(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (ActiveSystemCalls().stat(path.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  return 0;
}

int ModificationTime(const std::string& path, std::int64_t& nanoseconds) {
  struct stat status {};
  if (ActiveSystemCalls().stat(path.c_str(), &status) != 0) return errno;
  nanoseconds = std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
  return 0;
}

int LocateOutput(const HostPath& target, OutputPlace& place, bool& exists) {
  int linksLeft = kMostLinksFollowed;
  bool readable = false;
  if (const int code = WalkToDirectory(AT_FDCWD, target.path, place, linksLeft, &readable);
      code != 0) {
    return code;
  }
  // Where nothing is found at the end of the links, the name given takes the new file, a link
  // there included.
  OutputPlace reached;
  bool elsewhere = false;
  struct stat status {};
  if (const int code = FollowEntry(place, linksLeft, reached, elsewhere, exists, nullptr, status);
      code != 0) {
    return code;
  }
  // A link that names nothing is replaced by the new file where it stands: nothing is made
  // where it points, in a directory that may be another user's.
  if (elsewhere && exists) {
    place = std::move(reached);
    readable = false;
  }
  if (!exists) {
    struct stat link {};
    if (ActiveSystemCalls().fstatat(Fd(place.directory.get()), place.name.c_str(), &link,
                                    AT_SYMLINK_NOFOLLOW) == 0) {
      place.deadLink = FileIdentity{static_cast<std::uint64_t>(link.st_dev),
                                    static_cast<std::uint64_t>(link.st_ino)};
    } else if (errno != ENOENT) {
      return errno;
    }
  }
  // Opened for reading where allowed, so that it can be flushed; a directory that may be
  // searched but not listed is still a place to write in.
  if (readable) return 0;
  SystemCalls& sys = ActiveSystemCalls();
  const int reopened =
      sys.openat(Fd(place.directory.get()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (reopened >= 0) {
    place.directory = OpenFile(reopened);
  } else if (errno != EACCES) {
    return errno;
  }
  return 0;
}

int OpenExistingOutput(const OutputPlace& place, NativeFile& file) {
  SystemCalls& sys = ActiveSystemCalls();
  constexpr int kFlags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  const int directory = Fd(place.directory.get());
  // Read as well, so that what the file is can be told from its first bytes; a device that may
  // only be written is still written.
  int fd = sys.openat(directory, place.name.c_str(), O_RDWR | kFlags, 0);
  if (fd < 0 && errno == EACCES)
    fd = sys.openat(directory, place.name.c_str(), O_WRONLY | kFlags, 0);
  if (fd < 0) {
    // A link put in the file's place since it was located is not followed.
    return errno == ELOOP ? EACCES : errno;
  }
  file = fd;
  return 0;
}

int KeepsEveryEntry(const OutputPlace& place, bool& keeps) {
  int flags = 0;
  // A file system without such attributes keeps no entry for good.
  keeps = ActiveSystemCalls().getInodeFlags(Fd(place.directory.get()), &flags) == 0 &&
          (flags & FS_APPEND_FL) != 0;
  return 0;
}

int OwnedByAnotherInASharedDirectory(const OutputPlace& place, NativeFile file, bool& refused) {
  SystemCalls& sys = ActiveSystemCalls();
  struct stat directory {};
  if (sys.fstat(Fd(place.directory.get()), &directory) != 0) return errno;
  refused = false;
  const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  if (!shared) return 0;
  struct stat status {};
  if (sys.fstat(Fd(file), &status) != 0) return errno;
  refused =
      S_ISREG(status.st_mode) && status.st_uid != geteuid() && status.st_uid != directory.st_uid;
  return 0;
}

int ReadStart(NativeFile file, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  while (got < into.size()) {
    const ssize_t result = Uninterrupted([&] {
      return ActiveSystemCalls().pread(Fd(file), into.data() + got, into.size() - got,
                                       static_cast<off_t>(got));
    });
    if (result < 0) return errno == EBADF ? EACCES : errno;
    if (result == 0) break;
    got += static_cast<std::size_t>(result);
  }
  return 0;
}

int TestForLocks(NativeFile file, bool& locked) {
  SystemCalls& sys = ActiveSystemCalls();
  locked = false;
  // A whole-file lock (flock) held by anyone else refuses this one. The probe's own lock is let
  // go at once: another run of these programs probing the same file may then meet it only for
  // that instant, and a few tries more let it pass, where another program's lock stays.
  for (int attempt = 0;; ++attempt) {
    if (sys.flock(Fd(file), LOCK_EX | LOCK_NB) == 0) {
      if (sys.flock(Fd(file), LOCK_UN) != 0) return errno;
      break;
    }
    if (errno != EWOULDBLOCK) return errno;
    if (attempt == kLockProbeAttempts) {
      locked = true;
      return 0;
    }
    const timespec pause{0, kLockProbePauseNanoseconds};
    nanosleep(&pause, nullptr);
  }
  // A record lock, POSIX or open-file-description, on any part of the file.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = kInUseMark;
  if (sys.queryRecordLock(Fd(file), &probe) != 0) return errno;
  locked = probe.l_type != F_UNLCK;
  return 0;
}

int PrepareInPlaceWrite(NativeFile file) {
  SystemCalls& sys = ActiveSystemCalls();
  const int flags = sys.getStatusFlags(Fd(file));
  if (flags < 0) return errno;
  return ErrorOf(sys.setStatusFlags(Fd(file), flags & ~O_NONBLOCK));
}

namespace {

// A temporary file's name as drawn: ".adconv-", twelve lower-case hexadecimal digits, ".tmp".
bool IsTemporaryName(std::string_view name) {
  constexpr std::string_view kStart = ".adconv-";
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kDigits = 12;
  return name.size() == kStart.size() + kDigits + kEnd.size() && name.starts_with(kStart) &&
         name.ends_with(kEnd) &&
         name.substr(kStart.size(), kDigits).find_first_not_of("0123456789abcdef") ==
             std::string_view::npos;
}

bool CarriesTheMark(int fd) {
  char value[kTemporaryMarkValue.size() + 1] = {};
  const ssize_t got =
      ActiveSystemCalls().fgetxattr(fd, kTemporaryMarkName.data(), value, sizeof value);
  return got == static_cast<ssize_t>(kTemporaryMarkValue.size()) &&
         std::string_view(value, kTemporaryMarkValue.size()) == kTemporaryMarkValue;
}

// Whether another open file holds the in-use mark of the file open as `fd`.
int HeldByARun(int fd, bool& held) {
  struct flock mark = InUseMark(F_WRLCK);
  if (ActiveSystemCalls().queryRecordLock(fd, &mark) != 0) return errno;
  held = mark.l_type != F_UNLCK;
  return 0;
}

// Removes the one temporary file where it carries the mark and no run holds it; in a sticky
// directory only the user's own, root's run or not: another user's file there stays theirs.
int RemoveIfAbandonedAt(int directory, const char* name, bool& removed) {
  SystemCalls& sys = ActiveSystemCalls();
  removed = false;
  OpenFile file(sys.openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
  if (file.get() < 0) return errno == ENOENT || errno == ELOOP || errno == EACCES ? 0 : errno;
  struct stat status {};
  if (sys.fstat(Fd(file.get()), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return 0;
  struct stat folder {};
  if (sys.fstat(directory, &folder) != 0) return errno;
  if ((folder.st_mode & S_ISVTX) != 0 && status.st_uid != geteuid()) return 0;
  if (!CarriesTheMark(Fd(file.get()))) return 0;
  bool held = false;
  if (const int code = HeldByARun(Fd(file.get()), held); code != 0) return code;
  if (held) return 0;  // its run lives
  // Still the file looked at, under that name.
  struct stat named {};
  if (sys.fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  if (named.st_dev != status.st_dev || named.st_ino != status.st_ino) return 0;
  if (sys.unlinkat(directory, name, 0) == 0) {
    removed = true;
    return 0;
  }
  return errno == ENOENT || errno == EPERM || errno == EACCES ? 0 : errno;
}

}  // namespace

int RemoveAbandonedTemporaries(const OutputPlace& place) {
  SystemCalls& sys = ActiveSystemCalls();
  const int directory = Fd(place.directory.get());
  // A directory that may be searched but not listed has nothing to clean that can be found.
  const int listingFd = sys.openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listingFd < 0) return errno == EACCES ? 0 : errno;
  DIR* listing = sys.fdopendir(listingFd);
  if (listing == nullptr) return errno;
  std::vector<std::string> found;
  for (;;) {
    errno = 0;
    const dirent* entry = sys.readdir(listing);
    if (entry == nullptr) break;
    if (IsTemporaryName(entry->d_name)) found.emplace_back(entry->d_name);
  }
  const int listingError = errno;
  sys.closedir(listing);
  if (listingError != 0) return listingError;
  for (const std::string& name : found) {
    bool removed = false;
    if (const int code = RemoveIfAbandonedAt(directory, name.c_str(), removed); code != 0) {
      return code;
    }
  }
  return 0;
}

int RemoveIfAbandoned(const OutputPlace& place, const std::string& leaf, bool& removed) {
  return RemoveIfAbandonedAt(Fd(place.directory.get()), leaf.c_str(), removed);
}

int HoldWhileSwapped(NativeFile file, bool& keepOpen) {
  // A shared lock, so that two runs replacing the same output both hold it. Where another run
  // holds its own lock on it (the file is that run's new one, not yet closed), it is held
  // already; where the file is open for writing only it takes none, and the missing mark alone
  // keeps it.
  const struct flock mark = InUseMark(F_RDLCK);
  keepOpen = true;
  if (ActiveSystemCalls().setRecordLock(Fd(file), &mark) == 0) return 0;
  return errno == EAGAIN || errno == EBADF ? 0 : errno;
}

namespace {

// Takes the temporary file's lock, or where that fails takes the file away again: a run that
// reports the failure leaves nothing behind.
int LockTemporary(const OutputPlace& place, TemporaryFile& temporary) {
  const struct flock mark = InUseMark(F_WRLCK);
  if (ActiveSystemCalls().setRecordLock(Fd(temporary.file), &mark) == 0) return 0;
  const int code = errno;
  RemoveTemporary(place, temporary);
  temporary = TemporaryFile{};
  return code;
}

}  // namespace

int CreateTemporary(const OutputPlace& place, bool replacing, TemporaryFile& temporary,
                    bool& taken) {
  SystemCalls& sys = ActiveSystemCalls();
  // A file that replaces another starts private and takes the earlier one's mode once written.
  const mode_t mode = replacing ? 0600 : 0666;
  const int directory = Fd(place.directory.get());
  const EndingSignalsHeld held;
  // Unnamed first: nothing to leave behind if the run is killed outright.
  int fd = sys.openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    temporary.file = fd;
    temporary.unnamed = true;
    // Locked before it has a name, for as long as this run holds it open.
    return LockTemporary(place, temporary);
  }
  // A file system without unnamed files says so in one of these ways.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  fd = sys.openat(directory, temporary.leaf.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    taken = errno == EEXIST;
    return errno;
  }
  ArmTemporaryFileRemoval(directory, temporary.leaf.c_str());
  temporary.file = fd;
  temporary.unnamed = false;
  if (const int code = LockTemporary(place, temporary); code != 0) return code;
  // Marked once locked, so that no cleaner ever sees it marked and free while its run lives. A
  // file system that keeps no user attributes takes no mark: such a file, left by a killed
  // run, is left for good.
  temporary.marked = sys.fsetxattr(fd, kTemporaryMarkName.data(), kTemporaryMarkValue.data(),
                                   kTemporaryMarkValue.size(), 0) == 0;
  return 0;
}

int RandomBytes(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = ActiveSystemCalls().getrandom(bytes.data(), bytes.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return 0;
}

int CarryOver(NativeFile earlierFile, NativeFile replacementFile) {
  SystemCalls& sys = ActiveSystemCalls();
  const int earlier = Fd(earlierFile);
  const int replacement = Fd(replacementFile);
  struct stat before {};
  struct stat now {};
  if (sys.fstat(earlier, &before) != 0 || sys.fstat(replacement, &now) != 0) return errno;

  // The owner where the process may set it (as root), the group where the user is in it.
  bool ownerKept = now.st_uid == before.st_uid;
  bool groupKept = now.st_gid == before.st_gid;
  if (!ownerKept || !groupKept) {
    const bool root = geteuid() == 0;
    // A refusal leaves the new file's own owner and group.
    if (sys.fchown(replacement, root ? before.st_uid : static_cast<uid_t>(-1), before.st_gid) ==
        0) {
      ownerKept = ownerKept || root;
      groupKept = true;
    }
  }
  // What the new file inherited from the directory's default access list is not the earlier
  // file's: where that one had no list, neither has the new one.
  bool accessList = false;
  if (const int code = RemoveAccessListUnlessIn(earlier, replacement, accessList); code != 0) {
    return code;
  }
  mode_t mode = before.st_mode & 01777;
  // Set-ID bits only where owner and group are both kept; group rights for another group no
  // more than everyone has.
  if (ownerKept && groupKept) mode |= before.st_mode & (S_ISUID | S_ISGID);
  if (!groupKept) mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
  if (sys.fchmod(replacement, mode) != 0) return errno;
  if (accessList) {
    if (const int code =
            CopyAttribute(earlier, replacement, std::string(kAccessAclName), !groupKept);
        code != 0) {
      return code;
    }
  }
  return CopyUserAttributes(earlier, replacement);
}

int Flush(NativeFile file) {
  return ErrorOf(Uninterrupted([&] { return ActiveSystemCalls().fsync(Fd(file)); }));
}

namespace {

// PlaceTemporary's steps, with the ending signals held.
int PlaceHeld(const OutputPlace& place, TemporaryFile& temporary, const FileIdentity* checked,
              Placing& outcome) {
  SystemCalls& sys = ActiveSystemCalls();
  const int directory = Fd(place.directory.get());
  const char* name = place.name.c_str();
  outcome = Placing::kPlaced;
  // A new file takes its name in a step that fails where the name is taken: a file that
  // appeared there meanwhile is checked like any earlier one before anything replaces it.
  if (checked == nullptr && temporary.unnamed) {
    if (LinkUnnamed(temporary.file, directory, place.name) == 0) {
      temporary.unnamed = false;
      return 0;
    }
    if (errno == EEXIST) outcome = Placing::kOtherFileAtName;
    return outcome == Placing::kOtherFileAtName ? 0 : errno;
  }
  if (temporary.unnamed) {
    if (LinkUnnamed(temporary.file, directory, temporary.leaf) != 0) {
      if (errno == EEXIST) outcome = Placing::kLeafTaken;
      return outcome == Placing::kLeafTaken ? 0 : errno;
    }
    temporary.unnamed = false;
    ArmTemporaryFileRemoval(directory, temporary.leaf.c_str());
  }
  // The file at the output's name never carries the mark: swapped out by a later run, it
  // must not look like a temporary of this program.
  if (temporary.marked) {
    if (sys.fremovexattr(Fd(temporary.file), kTemporaryMarkName.data()) != 0 && errno != ENODATA) {
      return errno;
    }
    temporary.marked = false;
  }
  const char* leaf = temporary.leaf.c_str();
  const auto settled = [&](int result) {
    if (result != 0) return errno;
    DisarmTemporaryFileRemoval();
    return 0;
  };
  // Where the file system knows neither step, the name is replaced whatever it holds by then.
  const auto unsupported = [] { return errno == EINVAL || errno == ENOSYS; };
  if (checked == nullptr) {
    if (sys.renameat2(directory, leaf, directory, name, RENAME_NOREPLACE) == 0) return settled(0);
    if (errno == EEXIST) {
      outcome = Placing::kOtherFileAtName;
      return 0;
    }
    if (!unsupported()) return errno;
    return settled(sys.renameat(directory, leaf, directory, name));
  }
  // A replace swaps the two files, and keeps the swap only where the file it took out of the
  // name is the one that was checked; anything else is swapped back and kept.
  if (sys.renameat2(directory, leaf, directory, name, RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) {
      // The checked file has gone meanwhile: the name is new again.
      return PlaceHeld(place, temporary, nullptr, outcome);
    }
    if (!unsupported()) return errno;
    return settled(sys.renameat(directory, leaf, directory, name));
  }
  const auto swapBack = [&](int code) {
    sys.renameat2(directory, leaf, directory, name, RENAME_EXCHANGE);
    return code;
  };
  struct stat swapped {};
  if (sys.fstatat(directory, leaf, &swapped, AT_SYMLINK_NOFOLLOW) != 0) return swapBack(errno);
  const FileIdentity swappedOut{static_cast<std::uint64_t>(swapped.st_dev),
                                static_cast<std::uint64_t>(swapped.st_ino)};
  if (swappedOut != *checked) {
    outcome = Placing::kOtherFileAtName;
    return swapBack(0);
  }
  if (sys.unlinkat(directory, leaf, 0) != 0) return swapBack(errno);
  DisarmTemporaryFileRemoval();
  return 0;
}

}  // namespace

int PlaceTemporary(const OutputPlace& place, TemporaryFile& temporary, const FileIdentity* checked,
                   Placing& outcome) {
  const EndingSignalsHeld held;
  const int code = PlaceHeld(place, temporary, checked, outcome);
  if (code == 0 && outcome == Placing::kPlaced && temporary.namedCount != nullptr) {
    temporary.namedCount->fetch_add(1);
  }
  return code;
}

int FlushDirectory(const OutputPlace& place, const TemporaryFile& placed) {
  SystemCalls& sys = ActiveSystemCalls();
  const int result = Uninterrupted([&] { return sys.fsync(Fd(place.directory.get())); });
  // A directory open only for searching cannot be flushed, nor can some file systems' at all:
  // there the whole file system the new file is on is flushed instead.
  if (result != 0 && (errno == EBADF || errno == EINVAL)) {
    return ErrorOf(sys.syncfs(Fd(placed.file)));
  }
  return ErrorOf(result);
}

int CloseTemporary(TemporaryFile& temporary) {
  if (temporary.file == -1) return 0;
  return CloseFile(std::exchange(temporary.file, -1));
}

void RemoveTemporary(const OutputPlace& place, TemporaryFile& temporary) {
  if (!temporary.unnamed) {  // an unnamed one goes with its descriptor
    // Removed while still open and locked: no other run takes the name for a file of its own
    // before this one has gone from it.
    const EndingSignalsHeld held;
    ActiveSystemCalls().unlinkat(Fd(place.directory.get()), temporary.leaf.c_str(), 0);
    DisarmTemporaryFileRemoval();
  }
  if (temporary.file != -1) CloseFile(std::exchange(temporary.file, -1));
}

}  // namespace trackconv::host_files
