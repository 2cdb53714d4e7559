// The floor a batch is measured against (batch_compare.sh): the I/O of each song's crash-safe
// replace (floor_replace.h), SONG.tab and SONG.amd read and SONG.prq replaced, with as many
// songs in flight as the batch keeps.
// Usage: batch_floor WORKERS SONG.amd...

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/floor_replace.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const unsigned workers = static_cast<unsigned>(std::atoi(argv[1]));
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || workers == 0) return 2;
  std::atomic<int> next{2};
  std::atomic<bool> failed{false};
  const auto work = [&](unsigned worker) {
    const std::string leaf = ".floor-" + std::to_string(worker) + ".tmp";
    for (int i; (i = next.fetch_add(1)) < argc;) {
      const std::string song = argv[i];
      const std::string stem = song.substr(0, song.size() - 4);
      if (!floor_io::Replace(argv[i], (stem + ".tab").c_str(), directory, (stem + ".prq").c_str(),
                             leaf.c_str())) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work, w);
  for (std::thread& thread : threads) thread.join();
  close(directory);
  return failed ? 1 : 0;
}
