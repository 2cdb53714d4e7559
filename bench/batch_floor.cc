// The floors a batch is measured against (batch_compare.sh), with as many songs in flight as
// the batch keeps: the I/O of each song's crash-safe replace (floor_replace.h), SONG.tab and
// SONG.amd read and SONG.prq replaced; with --checks, the program's own calls for each song
// (ReplaceWithTheChecks), the directory listed first as the program lists it for names in
// another case and for abandoned temporary files.
// Usage: batch_floor [--checks] WORKERS SONG.amd...

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/floor_replace.h"

namespace {

// Lists the directory, as the program does once a run for each of its uses.
void ListDirectory() {
  DIR* listing = opendir(".");
  if (listing == nullptr) return;
  while (readdir(listing) != nullptr) {
  }
  closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  const bool checks = argc > 1 && std::strcmp(argv[1], "--checks") == 0;
  if (checks) {
    --argc;
    ++argv;
  }
  if (argc < 3) return 2;
  const unsigned workers = static_cast<unsigned>(std::atoi(argv[1]));
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || workers == 0) return 2;
  if (checks) {
    ListDirectory();
    ListDirectory();
  }
  std::atomic<int> next{2};
  std::atomic<bool> failed{false};
  const auto work = [&](unsigned worker) {
    const std::string leaf = ".floor-" + std::to_string(worker) + ".tmp";
    for (int i; (i = next.fetch_add(1)) < argc;) {
      const std::string song = argv[i];
      const std::string stem = song.substr(0, song.size() - 4);
      const std::string target = stem + ".prq";
      const bool done =
          checks ? floor_io::ReplaceWithTheChecks(
                       argv[i], (stem + ".TAB").c_str(), (stem + ".tab").c_str(), directory,
                       target.c_str(), (song + " -> " + target + ": Done!").c_str())
                 : floor_io::Replace(argv[i], (stem + ".tab").c_str(), directory, target.c_str(),
                                     leaf.c_str());
      if (!done) failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work, w);
  for (std::thread& thread : threads) thread.join();
  close(directory);
  return failed ? 1 : 0;
}
