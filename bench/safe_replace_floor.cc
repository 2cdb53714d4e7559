// The floor a conversion's I/O is measured against: exactly the I/O of a crash-safe replace and
// nothing else. Reads the module and the table, writes 61,785 bytes to a temporary file beside
// the target, flushes it, renames it over the target and flushes the directory.
// Usage: safe_replace_floor MODULE TABLE TARGET

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace {

bool ReadWhole(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 32 * 1024> buffer;
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
  }
  close(fd);
  return got == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || !ReadWhole(argv[1]) || !ReadWhole(argv[2])) return 2;
  const std::string target = argv[3];
  const auto slash = target.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string temporary = directory + "/.floor.tmp";
  const std::vector<char> image(61785, 'P');
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool written = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
  if (!written || fsync(fd) != 0 || close(fd) != 0 ||
      rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return 1;
  }
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}
