// The floor one conversion to an existing file is measured against (compare.sh): the I/O of the
// crash-safe replace, floor_replace.h, once.
// Usage: safe_replace_floor MODULE TABLE TARGET

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bench/floor_replace.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string target = argv[3];
  const auto slash = target.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 1;
  const bool done = floor_io::Replace(argv[1], argv[2], dir, leaf.c_str(), ".floor.tmp");
  close(dir);
  return done ? 0 : 1;
}
