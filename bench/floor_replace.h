#pragma once
// The I/O of one crash-safe replace and nothing else, as the programs make it: read the module
// and the table, look at the earlier file, write 61,785 bytes to an unnamed file beside the
// target, flush it, give it a temporary name, exchange it with the target, remove the earlier
// file and flush the directory. The floors the conversions are measured against.

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

namespace floor_io {

inline bool ReadWhole(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 32 * 1024> buffer;
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
  }
  close(fd);
  return got == 0;
}

// `target` is a name in the open directory `directory`; `leaf` a temporary name unique to the
// caller.
inline bool Replace(const char* module, const char* table, int directory, const char* target,
                    const char* leaf) {
  if (!ReadWhole(module) || !ReadWhole(table)) return false;
  const int earlier = openat(directory, target, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat facts {};
  if (earlier < 0 || fstat(earlier, &facts) != 0) return false;
  close(earlier);
  // A PRQ file's first nine bytes, so that a conversion may replace it in turn.
  static const std::vector<char> image = [] {
    std::vector<char> bytes(61785, 'P');
    const char mark[] = {0, 0, 0, 0, 0, 0, 023, 0, 022};
    std::copy(std::begin(mark), std::end(mark), bytes.begin());
    return bytes;
  }();
  const int fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const bool done = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) &&
                    fchmod(fd, facts.st_mode & 07777) == 0 && fsync(fd) == 0 &&
                    linkat(AT_FDCWD, self.c_str(), directory, leaf, AT_SYMLINK_FOLLOW) == 0 &&
                    renameat2(directory, leaf, directory, target, RENAME_EXCHANGE) == 0 &&
                    unlinkat(directory, leaf, 0) == 0 && fsync(directory) == 0;
  return close(fd) == 0 && done;
}

// The program's own calls for a song of a batch beside its table, in their order, and nothing
// more: the table looked up in another letter case, each input's name looked at and the file
// described once open, the output's entry looked at without being opened, the earlier file's
// lock probes, directory flags and mark, the unnamed file's lock, the earlier file's owner,
// access list and attributes, and after the exchange the file swapped out looked at. What the
// batch costs beyond it is its own work: the conversion, the threads, the checks' decisions.
// `upperTable` is the table's name as the program asks for it first (not there), `table` as it
// is on disk.
inline bool ReplaceWithTheChecks(const char* module, const char* upperTable, const char* table,
                                 int directory, const char* target, const char* line) {
  struct stat facts {};
  if (stat(upperTable, &facts) == 0 || stat(table, &facts) != 0) return false;
  std::array<char, 64 * 1024> buffer;
  int fd = open(table, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &facts) != 0 || read(fd, buffer.data(), 3) < 0) return false;
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
  if (stat(module, &facts) != 0) return false;
  fd = open(module, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &facts) != 0 || read(fd, buffer.data(), 32 * 1024) < 0) return false;
  close(fd);

  if (stat(target, &facts) != 0) return false;
  const int place = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (place < 0 || fstatat(place, target, &facts, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const int earlier =
      openat(place, target, O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat placeFacts {};
  if (earlier < 0 || fstat(earlier, &facts) != 0 || fstat(place, &placeFacts) != 0 ||
      flock(earlier, LOCK_EX | LOCK_NB) != 0 || flock(earlier, LOCK_UN) != 0) {
    return false;
  }
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_len = 1LL << 62;
  int flags = 0;
  std::array<char, 9> mark{};
  if (fcntl(earlier, F_OFD_GETLK, &probe) != 0 || ioctl(place, FS_IOC_GETFLAGS, &flags) != 0 ||
      pread(earlier, mark.data(), mark.size(), 0) != 9 || fstat(place, &placeFacts) != 0) {
    return false;
  }
  std::array<unsigned char, 6> random{};
  if (getrandom(random.data(), random.size(), 0) != 6) return false;
  char leaf[32];
  snprintf(leaf, sizeof leaf, ".floor-%02x%02x%02x%02x%02x%02x.tmp", random[0], random[1],
           random[2], random[3], random[4], random[5]);
  const int fd2 = openat(place, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd2 < 0) return false;
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  hold.l_start = 1LL << 62;
  hold.l_len = 1;
  static const std::vector<char> image = [] {
    std::vector<char> bytes(61785, 'P');
    const char prqMark[] = {0, 0, 0, 0, 0, 0, 023, 0, 022};
    std::copy(std::begin(prqMark), std::end(prqMark), bytes.begin());
    return bytes;
  }();
  struct stat fresh {};
  if (fcntl(fd2, F_OFD_SETLK, &hold) != 0 ||
      write(fd2, image.data(), image.size()) != static_cast<ssize_t>(image.size()) ||
      fstat(earlier, &facts) != 0 || fstat(fd2, &fresh) != 0) {
    return false;
  }
  // No access list on the earlier file: the unnamed file's inherited one goes.
  fgetxattr(earlier, "system.posix_acl_access", nullptr, 0);
  fremovexattr(fd2, "system.posix_acl_access");
  if (fchmod(fd2, facts.st_mode & 07777) != 0 || flistxattr(earlier, nullptr, 0) < 0) {
    return false;
  }
  close(earlier);
  const std::string self = "/proc/self/fd/" + std::to_string(fd2);
  struct stat swapped {};
  const bool done = fsync(fd2) == 0 &&
                    linkat(AT_FDCWD, self.c_str(), place, leaf, AT_SYMLINK_FOLLOW) == 0 &&
                    renameat2(place, leaf, place, target, RENAME_EXCHANGE) == 0 &&
                    fstatat(place, leaf, &swapped, AT_SYMLINK_NOFOLLOW) == 0 &&
                    unlinkat(place, leaf, 0) == 0 && fsync(place) == 0;
  const bool closed = close(fd2) == 0 && close(place) == 0;
  // The song's line on the screen.
  return done && closed && write(STDOUT_FILENO, line, strlen(line)) >= 0 &&
         write(STDOUT_FILENO, "\r\n", 2) == 2;
}

}  // namespace floor_io
