#pragma once
// Setting the process up for a run.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trackconv {

/// The words the program was started with, after its name, joined with one blank between them
/// (on Windows taken from the system's own command line, as UTF-8).
std::string ProcessCommandTail(int argc, char** argv);

/// The words the program was started with, after its name, each as it was given (on Windows
/// split from the system's own command line by its rules for quotes, as UTF-8).
std::vector<std::string> ProcessArguments(int argc, char** argv);

/// A batch's song word with its wildcards (* and ?) expanded to the files they match, in byte
/// order, where the system's shell leaves that to the program (Windows' cmd); a word that
/// matches nothing stays as it is. Elsewhere the shell has done it: the word itself.
std::vector<std::string> ExpandSongWildcards(const std::string& word);

/// The most songs a batch converts and saves at a time, whatever it is asked: each worker's
/// temporary file needs a place in the guard that removes it when the run is ended (POSIX: one
/// per worker, checked where the guard is made; Windows: the console's break handler guards
/// one, so PrepareBatchWorkers gives 1 there).
inline constexpr unsigned kMostBatchWorkers = 32;

/// Songs in flight for each CPU the process may use, up to kMostBatchWorkers: on one CPU, 16
/// keep a disk's flushes as busy as 32 do, and each worker more costs that CPU its memory and
/// its switches (bench/batch_compare.sh).
inline constexpr unsigned kSongsInFlightPerCpu = 16;

/// How many songs a batch keeps in flight with `cpus` CPUs to run on.
constexpr unsigned SongsInFlightFor(unsigned cpus) {
  return std::min(kMostBatchWorkers, kSongsInFlightPerCpu * std::max(cpus, 1u));
}

/// Makes the process ready for a batch's workers, which save side by side, and says how many
/// songs are converted and saved at a time: SongsInFlightFor the CPUs it may use (at most
/// kMostBatchWorkers), fewer under a low limit on open files, and 0 where the songs are best
/// converted one after another on the calling thread.
unsigned PrepareBatchWorkers();

/// Where a signal (POSIX) has come to end the run but has not yet ended it, waits until it does:
/// a batch whose workers are done must not count its songs as if it ran to its end. Call it
/// holding no screen lock and no clean-up held back.
void AwaitAnEndingUnderWay();

/// What LastWordsOnEnding hands to the system's side: the words to call, or nullptr for none.
void SetLastWordsOnEnding(const std::function<void()>* lastWords);

/// While one lives, a run ended by a signal (POSIX) or by the console (Windows) first says what
/// it has done: `lastWords` is called once, on a thread of its own, after the temporary files
/// are gone and once no file can be saved any more; the run then ends as it would have. Where
/// the songs are converted on one thread alone, a signal ends the run without them.
class LastWordsOnEnding {
 public:
  explicit LastWordsOnEnding(std::function<void()> lastWords) : lastWords_(std::move(lastWords)) {
    SetLastWordsOnEnding(&lastWords_);
  }
  ~LastWordsOnEnding() { SetLastWordsOnEnding(nullptr); }
  LastWordsOnEnding(const LastWordsOnEnding&) = delete;
  LastWordsOnEnding& operator=(const LastWordsOnEnding&) = delete;

 private:
  std::function<void()> lastWords_;
};

/// Where a user reads the program's manual, for the help screen: "man adconva", or on Windows
/// the text page that travels beside the program.
std::string ManualReference(std::string_view lowerCaseName);

/// Once, before anything else: a closed standard output or a file-size limit must not end the
/// run, and a signal that ends it must first undo what the run has half done (remove its
/// temporary output file, give the terminal back its settings).
void PrepareProcess();

}  // namespace trackconv
