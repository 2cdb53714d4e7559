// The POSIX side of the test helpers: scratch directories, and the programs run as child
// processes.

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "tests/test_support.h"

namespace testing_support {

// Runs programs as child processes for the tests and gathers their exit status, error text and, in
// RunProgram, standard output. RunProgram does it in one call; StartProgram leaves the child
// running, and FinishProgram later takes its result. In each case the parent closes its write
// ends, drains the pipes to their end and only then waits. When the tests run as root, programs
// are copied to a directory other users can reach, so that they can also run under a lesser user.
const char* const kManualReference = "man adconva";
namespace {

// Returns once no process holds the write end any more; a read error ends it the same way, with
// the text so far.
std::string Drain(int descriptor) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

void SetLimit(int resource, long bytes) {
  // Soft and hard limit alike, so an unprivileged program cannot raise it again.
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  setrlimit(resource, &limit);
}

// In the child: becomes the program, or ends with 127 as a shell would.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& arguments) {
  LeaveNoCoreFile();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // _exit, not exit: the parent's buffered output and static destructors must not run a second
  // time in the child.
  _exit(127);
}

// The child's exit status (128 + the signal that ended it) and its peak memory.
void Wait(pid_t child, RunResult& result) {
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.peakMemoryKiB = usage.ru_maxrss;
  // A child ended by SIGKILL (9) gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = "/tmp/adconv-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // mkdtemp makes the directory for its owner alone; a program run as another user must be able to
  // write here too.
  chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken the owner's rights away, and without them the contents cannot be listed
  // or removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string NativePath(const std::string& buildPath) { return buildPath; }

namespace {

// The copies of the build's programs, made once per test process and removed at its end.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    std::error_code ignored;
    // Only by the process that made them: a forked child that exits keeps them.
    if (!directory_.empty() && getpid() == maker_) std::filesystem::remove_all(directory_, ignored);
  }
  std::string Of(const std::string& program) {
    const std::lock_guard lock(mutex_);
    if (directory_.empty()) {
      std::string pattern = "/tmp/adconv-programs-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      chmod(pattern.c_str(), 0755);
      directory_ = pattern;
      maker_ = getpid();
    }
    // Copies are told apart by file name alone, so a name already copied is not copied again.
    const std::string copy = directory_ + "/" + std::filesystem::path(program).filename().string();
    if (!std::filesystem::exists(copy)) {
      std::filesystem::copy_file(program, copy);
      chmod(copy.c_str(), 0755);
    }
    return copy;
  }

 private:
  // Held for the whole of Of, so that two threads neither make two directories nor copy the same
  // program twice.
  std::mutex mutex_;
  std::string directory_;
  pid_t maker_ = -1;
};

}  // namespace

std::string ProgramPath(const std::string& buildPath) {
  // Without root there is no change of user, so the build's own file will do.
  if (geteuid() != 0) return buildPath;
  static ReachableCopies copies;
  return copies.Of(buildPath);
}

void LeaveNoCoreFile() { SetLimit(RLIMIT_CORE, 0); }

void BecomeUser(unsigned user) {
  // The group goes first: once the user is no longer root, setgid would be refused.
  if (setgid(65534) != 0 || setuid(user) != 0) _exit(126);
}

std::optional<unsigned> UnprivilegedUser() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  // Closed before the fork, so that no process can read the pipe and the child's writes to it
  // fail.
  if (options.closedPipeAsOutput) close(out[0]);

  const pid_t child = fork();
  if (child == 0) {
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    // Opened after the chdir, so a relative input name is looked up in the working directory.
    const int input =
        open(options.standardInput.empty() ? "/dev/null" : options.standardInput.c_str(), O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (options.closeStandardOutput) close(STDOUT_FILENO);
    // With closedPipeAsOutput it was closed before the fork, and its number may by now be that of
    // `input`.
    if (!options.closedPipeAsOutput) close(out[0]);
    close(err[0]);
    if (options.addressSpaceLimit) SetLimit(RLIMIT_AS, *options.addressSpaceLimit);
    if (options.descriptorLimit) SetLimit(RLIMIT_NOFILE, *options.descriptorLimit);
    if (options.umask) umask(static_cast<mode_t>(*options.umask));
    if (options.fileSizeLimit) SetLimit(RLIMIT_FSIZE, *options.fileSizeLimit);
    // Last of the steps, so that the directory and the input are still opened with the parent's
    // rights.
    if (options.asUser) BecomeUser(*options.asUser);
    Exec(program, arguments);
  }
  // While the parent held a write end, Drain would never see the end of the pipe.
  close(out[1]);
  close(err[1]);
  RunResult result;
  if (!options.closedPipeAsOutput) {
    result.output = Drain(out[0]);
    close(out[0]);
  }
  result.errorOutput = Drain(err[0]);
  close(err[0]);
  Wait(child, result);
  return result;
}

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingDirectory) {
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    Exec(program, arguments);
  }
  close(err[1]);
  // The caller now owns the process and the pipe; FinishProgram closes the one and reaps the
  // other, so it is called once for each start.
  return {child, err[0]};
}

RunResult FinishProgram(const StartedProgram& started) {
  RunResult result;
  result.errorOutput = Drain(started.errorPipe);
  close(started.errorPipe);
  Wait(started.pid, result);
  return result;
}

}  // namespace testing_support
