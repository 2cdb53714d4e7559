#pragma once
// The I/O of one crash-safe replace and nothing else, as the programs make it: read the module
// and the table, look at the earlier file, write 61,785 bytes to an unnamed file beside the
// target, flush it, give it a temporary name, exchange it with the target, remove the earlier
// file and flush the directory. The floors the conversions are measured against.

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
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

}  // namespace floor_io
