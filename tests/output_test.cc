// How the PRQ file reaches the disk when the world gets in the way: terminals that take a little
// at a time, pipes and sockets, signals in the middle of the save, very deep directories, links,
// set-ID bits, the umask and limits.
// POSIX only: signals, links, owners and set-ID bits, the umask.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/module_builder.h"
#include "tests/test_support.h"

namespace {

using testing_support::AdconvaPath;
using testing_support::Exists;
using testing_support::FinishProgram;
using testing_support::HasReport;
using testing_support::kEarlierPrq;
using testing_support::kPrqMark;
using testing_support::ListDirectory;
using testing_support::ReadBytes;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::StartProgram;
using testing_support::TempDir;
using testing_support::WriteBytes;

constexpr std::size_t kPrqBytes = 61785;

// A directory with a song and a table in it.
void SetUpSong(const TempDir& dir) {
  WriteBytes(dir / "SONG.AMD", modules::AmdModuleBuilder(2).bytes());
  WriteBytes(dir / "T.TAB", "1, 2\r\n");
}

RunResult ConvertIn(const std::string& directory, const std::string& output,
                    RunOptions options = {}, const std::string& program = AdconvaPath()) {
  options.workingDirectory = directory;
  return RunProgram(program, {"SONG.AMD", output, "T.TAB"}, options);
}

TEST(Output, ATerminalThatTakesALittleAtATimeGetsEveryByte) {
  TempDir dir;
  SetUpSong(dir);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // every byte as it is, no CR added
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  const std::string terminal = ttyname(slave);
  const auto started = StartProgram(AdconvaPath(), {"SONG.AMD", terminal, "T.TAB"}, dir.path());
  pollfd ready{master, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 5000), 1);
  usleep(100000);  // the writer now waits for room in the terminal's buffer
  kill(started.pid, SIGSTOP);
  usleep(50000);
  kill(started.pid, SIGCONT);
  std::string received;
  char buffer[1024];
  while (received.size() < kPrqBytes && poll(&ready, 1, 5000) == 1) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  const RunResult run = FinishProgram(started);
  close(slave);
  close(master);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(received.size(), kPrqBytes);
}

TEST(Output, APipeOrSocketIsNoPlaceForASong) {
  TempDir dir;
  SetUpSong(dir);
  // A pipe with its reader there, so opening it would not fail by itself.
  ASSERT_EQ(mkfifo((dir / "PIPE.PRQ").c_str(), 0666), 0);
  const int reader = open((dir / "PIPE.PRQ").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "SOCKET.PRQ";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const char* output : {"PIPE.PRQ", "SOCKET.PRQ"}) {
    const RunResult run = ConvertIn(dir.path(), output);
    EXPECT_EQ(run.exitStatus, 68) << output;
    EXPECT_TRUE(HasReport(run.output, "Device unavailable", "ADCONVA")) << run.output;
  }
  char byte = 0;
  EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing was written to the pipe
  close(reader);
  close(listener);
}

TEST(Output, ASignalDuringTheSaveLeavesNoTemporaryFile) {
  // Signals at random moments: each run either completes or ends by the signal, and leaves
  // the earlier file or the whole new one, never a temporary file.
  TempDir dir;
  SetUpSong(dir);
  std::mt19937 random(20261223);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};
  std::string fresh;
  {
    ASSERT_EQ(ConvertIn(dir.path(), "FRESH.PRQ").exitStatus, 0);
    fresh = ReadBytes(dir / "FRESH.PRQ");
    std::filesystem::remove(dir / "FRESH.PRQ");
  }
  int ended = 0;
  for (int attempt = 0; attempt < 240; ++attempt) {
    WriteBytes(dir / "OUT.PRQ", kEarlierPrq);
    const int signal = signals[attempt % std::size(signals)];
    const auto started = StartProgram(AdconvaPath(), {"SONG.AMD", "OUT.PRQ", "T.TAB"}, dir.path());
    usleep(std::uniform_int_distribution<useconds_t>(0, 2500)(random));
    kill(started.pid, signal);
    const RunResult run = FinishProgram(started);
    SCOPED_TRACE(testing::Message() << "attempt " << attempt << " signal " << signal);
    EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 128 + signal) << run.exitStatus;
    if (run.exitStatus != 0) ++ended;
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"OUT.PRQ", "SONG.AMD", "T.TAB"}));
    const std::string now = ReadBytes(dir / "OUT.PRQ");
    EXPECT_TRUE(now == kEarlierPrq || now == fresh);
  }
  EXPECT_GT(ended, 0);
}

TEST(Output, AKilledRunLeavesNothingBehind) {
  // SIGKILL cannot be caught, so nothing can be cleaned up after it: the new file has no name
  // until it is whole, and then takes the output's at once.
  TempDir dir;
  SetUpSong(dir);
  std::mt19937 random(20261224);
  int killed = 0;
  for (int attempt = 0; attempt < 150; ++attempt) {
    std::filesystem::remove(dir / "OUT.PRQ");
    const auto started = StartProgram(AdconvaPath(), {"SONG.AMD", "OUT.PRQ", "T.TAB"}, dir.path());
    usleep(std::uniform_int_distribution<useconds_t>(0, 2500)(random));
    kill(started.pid, SIGKILL);
    const RunResult run = FinishProgram(started);
    SCOPED_TRACE(testing::Message() << "attempt " << attempt);
    if (run.exitStatus != 0) ++killed;
    const std::vector<std::string> names = ListDirectory(dir.path());
    if (names.size() == 3) {
      EXPECT_EQ(ReadBytes(dir / "OUT.PRQ").size(), kPrqBytes);
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"SONG.AMD", "T.TAB"}));
    }
  }
  EXPECT_GT(killed, 0);
}

TEST(Output, RunsToOneOutputAtOnceAllComplete) {
  // Another run of these programs is not another program holding a lock: each completes, and
  // the file is always one whole song.
  TempDir dir;
  SetUpSong(dir);
  ASSERT_EQ(ConvertIn(dir.path(), "FRESH.PRQ").exitStatus, 0);
  const std::string fresh = ReadBytes(dir / "FRESH.PRQ");
  std::filesystem::remove(dir / "FRESH.PRQ");
  for (int round = 0; round < 10; ++round) {
    if (round % 2 == 0) WriteBytes(dir / "OUT.PRQ", kEarlierPrq);  // else a new file
    if (round % 2 == 1) std::filesystem::remove(dir / "OUT.PRQ");
    std::vector<testing_support::StartedProgram> runs;
    for (int i = 0; i < 20; ++i) {
      runs.push_back(StartProgram(AdconvaPath(), {"SONG.AMD", "OUT.PRQ", "T.TAB"}, dir.path()));
    }
    for (const auto& started : runs) {
      const RunResult run = FinishProgram(started);
      EXPECT_EQ(run.exitStatus, 0) << "round " << round;
    }
    EXPECT_TRUE(ReadBytes(dir / "OUT.PRQ") == fresh) << "round " << round;
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"OUT.PRQ", "SONG.AMD", "T.TAB"}));
  }
}

// The test's own working directory for a while: names longer than a path may be can still be
// reached relative to it.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory) : home_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InDirectory() { std::filesystem::current_path(home_); }

 private:
  std::filesystem::path home_;
};

// A path of directories whose names add up to `length` bytes with the file name.
std::string DeepName(const TempDir& dir, std::size_t length) {
  std::string path;
  while (path.size() + 201 + 20 < length) path += std::string(200, 'D') + "/";
  std::filesystem::create_directories(dir / path);
  return path + std::string(length - path.size(), 'F');
}

// The system call the process is blocked in, from /proc: -1 where it is running or gone.
long BlockedIn(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  syscall >> number;
  return number;
}

TEST(Output, ABatchWhoseScreenTakesNothingStillEndsPromptlyOnASignal) {
  // Its lines go to a pipe that nobody reads: the thread writing them waits for good, holding
  // the screen. SIGTERM ends the batch all the same, within a second or so, and every temporary
  // file is gone.
  TempDir dir;
  const std::vector<std::uint8_t> song = modules::AmdModuleBuilder(1).bytes();
  std::vector<std::string> words{"--batch", "--force", "--table", "t.tab"};
  for (int i = 0; i < 400; ++i) {
    words.push_back("song" + std::to_string(1000 + i) + ".amd");
    WriteBytes(dir / words.back(), song);
  }
  WriteBytes(dir / "t.tab", "1, 2\r\n");
  std::vector<char*> argv{nullptr};
  int screen[2];
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  fcntl(screen[1], F_SETPIPE_SZ, 4096);
  const std::string program = AdconvaPath();
  argv[0] = const_cast<char*>(program.c_str());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(screen[1], STDOUT_FILENO);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(screen[1]);
  // Until the thread that writes the lines waits in write().
  for (int wait = 0; wait < 500 && BlockedIn(pid) != SYS_write; ++wait) usleep(10'000);
  ASSERT_EQ(BlockedIn(pid), SYS_write);
  kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 300 && ended == 0; ++wait) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) usleep(10'000);
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(screen[0]);
  ASSERT_EQ(ended, pid) << "still running 3 s after SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  for (const std::string& name : ListDirectory(dir.path())) {
    EXPECT_FALSE(name.starts_with(".adconv-")) << name;
  }
}

// Sets or clears a directory's append-only attribute (chattr +a); false where the file system
// has no such attribute.
bool SetAppendOnly(const std::string& directory, bool on) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return done;
}

TEST(Output, AnAppendOnlyDirectoryTakesNewFilesAndReplacesNone) {
  // Nothing in such a directory can be renamed or removed: a new file is linked in whole, an
  // existing one is refused and kept, and no temporary file is ever named there.
  TempDir dir;
  SetUpSong(dir);
  if (!SetAppendOnly(dir.path(), true)) {
    GTEST_SKIP() << "this file system has no append-only directories (or the run may not set one)";
  }
  const RunResult fresh = ConvertIn(dir.path(), "NEW.PRQ");
  EXPECT_EQ(fresh.exitStatus, 0) << fresh.output;
  EXPECT_EQ(ReadBytes(dir / "NEW.PRQ").size(), kPrqBytes);
  WriteBytes(dir / "OLD.PRQ", kEarlierPrq);
  const RunResult replace = ConvertIn(dir.path(), "OLD.PRQ");
  EXPECT_EQ(replace.exitStatus, 70) << replace.output;
  EXPECT_TRUE(HasReport(replace.output, "Permission denied", "ADCONVA")) << replace.output;
  EXPECT_EQ(ReadBytes(dir / "OLD.PRQ"), kEarlierPrq);
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"NEW.PRQ", "OLD.PRQ", "SONG.AMD", "T.TAB"}));
  ASSERT_TRUE(SetAppendOnly(dir.path(), false));
}

TEST(Output, ASignalTheCallerIgnoredStaysIgnored) {
  // As under nohup: SIGHUP is ignored when the program starts, and must not end it later.
  TempDir dir;
  SetUpSong(dir);
  const std::string song = ReadBytes(dir / "SONG.AMD");
  std::filesystem::remove(dir / "SONG.AMD");
  ASSERT_EQ(mkfifo((dir / "SONG.AMD").c_str(), 0666), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &previous);
  const auto started = StartProgram(AdconvaPath(), {"SONG.AMD", "OUT.PRQ", "T.TAB"}, dir.path());
  sigaction(SIGHUP, &previous, nullptr);
  // Past its set-up, waiting for the module's writer.
  for (int tries = 0; tries < 500 && BlockedIn(started.pid) != SYS_openat; ++tries) usleep(10000);
  ASSERT_EQ(BlockedIn(started.pid), SYS_openat);
  kill(started.pid, SIGHUP);
  usleep(100000);
  const int writer = open((dir / "SONG.AMD").c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_GE(writer, 0) << "the program is gone";
  if (writer >= 0) {
    fcntl(writer, F_SETFL, O_WRONLY);
    EXPECT_EQ(write(writer, song.data(), song.size()), static_cast<ssize_t>(song.size()));
    close(writer);
  }
  const RunResult run = FinishProgram(started);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ReadBytes(dir / "OUT.PRQ").size(), kPrqBytes);
}

TEST(Output, AFileIsTheModuleOnlyOnTheModulesOwnFileSystem) {
  // The first file on each of two fresh file systems has the same inode number: a PRQ file
  // on the second that shares the module's number is still not the module, and is replaced.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount two file systems of its own";
  TempDir dir;
  const std::string a = dir / "a";
  const std::string b = dir / "b";
  std::filesystem::create_directory(a);
  std::filesystem::create_directory(b);
  const std::string song = a + "/SONG.AMD";
  const std::string output = b + "/OUT.PRQ";
  const std::string table = a + "/T.TAB";
  const pid_t child = fork();
  if (child == 0) {
    // In a mount namespace of its own, so the mounts go with it.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", a.c_str(), "tmpfs", 0, nullptr) != 0 ||
        mount("tmpfs", b.c_str(), "tmpfs", 0, nullptr) != 0) {
      _exit(77);
    }
    WriteBytes(song, modules::AmdModuleBuilder(2).bytes());
    WriteBytes(output, kEarlierPrq);
    WriteBytes(table, "1, 2\r\n");
    struct stat module {};
    struct stat earlier {};
    if (stat(song.c_str(), &module) != 0 || stat(output.c_str(), &earlier) != 0 ||
        module.st_ino != earlier.st_ino) {
      _exit(78);  // the file systems number their files otherwise
    }
    const RunResult run = RunProgram(AdconvaPath(), {song, output, table});
    _exit(run.exitStatus == 0 && ReadBytes(output).size() == kPrqBytes ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own to be had";
  if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "tmpfs here does not number each mount anew";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the PRQ file was taken for the module and kept";
}

TEST(Output, AnyNameThatCanBeWrittenOnceCanBeReplaced) {
  TempDir dir;
  SetUpSong(dir);
  const std::string longest = DeepName(dir, 4095);
  ASSERT_EQ(longest.size(), 4095u);
  for (int run = 0; run < 2; ++run) {
    const RunResult result = ConvertIn(dir.path(), longest);
    EXPECT_EQ(result.exitStatus, 0) << "run " << run << result.output;
  }
  const std::string directory = dir / longest.substr(0, longest.find_last_of('/'));
  const std::string file = longest.substr(longest.find_last_of('/') + 1);
  EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{file});
  {
    const InDirectory inside(dir.path());
    EXPECT_EQ(ReadBytes(longest).size(), kPrqBytes);
  }

  // A directory whose own path is close to the limit, named in full: the temporary file's
  // name must not be built onto that path.
  std::string nearLimit = dir.path();
  while (nearLimit.size() + 201 < 4096 - 12) nearLimit += "/" + std::string(200, 'E');
  nearLimit += "/" + std::string(4096 - 12 - nearLimit.size() - 1, 'E');
  std::filesystem::create_directories(nearLimit);
  for (int run = 0; run < 2; ++run) {
    const RunResult result =
        RunProgram(AdconvaPath(), {dir / "SONG.AMD", nearLimit + "/OUT.PRQ", dir / "T.TAB"});
    EXPECT_EQ(result.exitStatus, 0) << "run " << run << result.output;
  }
  EXPECT_EQ(ListDirectory(nearLimit), std::vector<std::string>{"OUT.PRQ"});

  const RunResult tooLong = ConvertIn(dir.path(), longest + "F");
  EXPECT_EQ(tooLong.exitStatus, 64);
  EXPECT_TRUE(HasReport(tooLong.output, "Bad file name", "ADCONVA")) << tooLong.output;
  EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{file});
}

TEST(Output, ALinkKeepsPointingWhereItDid) {
  TempDir dir;
  SetUpSong(dir);
  const std::string deep = DeepName(dir, 4095);
  const InDirectory inside(dir.path());
  WriteBytes(deep, kEarlierPrq);
  std::filesystem::create_directory(dir / "SUB");
  WriteBytes(dir / "SUB/REAL.PRQ", kEarlierPrq);
  // A link whose whole path is longer than a path may be, and a chain of two relative links.
  ASSERT_EQ(symlink(deep.c_str(), (dir / "DEEP.PRQ").c_str()), 0);
  ASSERT_EQ(symlink("SUB/HOP.PRQ", (dir / "CHAIN.PRQ").c_str()), 0);
  ASSERT_EQ(symlink("REAL.PRQ", (dir / "SUB/HOP.PRQ").c_str()), 0);
  for (const char* link : {"DEEP.PRQ", "CHAIN.PRQ"}) {
    const RunResult run = ConvertIn(dir.path(), link);
    EXPECT_EQ(run.exitStatus, 0) << link << run.output;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / link)) << link;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "SUB/HOP.PRQ"));
  EXPECT_EQ(ReadBytes(deep).size(), kPrqBytes);
  EXPECT_EQ(ReadBytes(dir / "SUB/REAL.PRQ").size(), kPrqBytes);
  EXPECT_EQ(ListDirectory(dir / "SUB"), (std::vector<std::string>{"HOP.PRQ", "REAL.PRQ"}));

  // A link that names nothing: the new file takes the link's place rather than being made
  // wherever the link points, which another user may have chosen.
  ASSERT_EQ(symlink("NOWHERE/GONE.PRQ", (dir / "DANGLING.PRQ").c_str()), 0);
  const RunResult run = ConvertIn(dir.path(), "DANGLING.PRQ");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "DANGLING.PRQ"));
  EXPECT_EQ(ReadBytes(dir / "DANGLING.PRQ").size(), kPrqBytes);
}

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(Output, SetIdBitsStayOnlyWithTheirOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another owner";
  TempDir dir;
  SetUpSong(dir);
  const std::string program = dir / "adconva";  // a copy the unprivileged user can reach
  std::filesystem::copy_file(AdconvaPath(), program);
  chmod(program.c_str(), 0755);
  const uid_t nobody = *testing_support::UnprivilegedUser();

  const struct {
    const char* label;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool byNobody;     // else by root
    gid_t groupAfter;  // 0: any but root's
    mode_t modeAfter;
  } cases[] = {
      // Root gives the new file the earlier one's owner and group, so the bits stay.
      {"root replaces another's", nobody, 65534, 06754, false, 65534, 06754},
      // A user who replaces root's file cannot give it root's group: the bits go.
      {"a user replaces root's", 0, 0, 06777, true, 0, 0777},
      // Nor another user's file its owner, even where the group is the user's own.
      {"a user replaces another's", 23456, 65534, 06775, true, 65534, 0775},
  };
  for (const auto& c : cases) {
    const std::string out = dir / "OUT.PRQ";
    WriteBytes(out, kEarlierPrq);
    ASSERT_EQ(chown(out.c_str(), c.owner, c.group), 0) << c.label;
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0) << c.label;
    RunOptions options;
    if (c.byNobody) options.asUser = nobody;
    const RunResult run = ConvertIn(dir.path(), "OUT.PRQ", options, program);
    ASSERT_EQ(run.exitStatus, 0) << c.label << run.output;
    const struct stat status = StatusOf(out);
    EXPECT_EQ(status.st_uid, nobody) << c.label;
    if (c.groupAfter != 0) {
      EXPECT_EQ(status.st_gid, c.groupAfter) << c.label;
    } else {
      EXPECT_NE(status.st_gid, 0u) << c.label;
    }
    EXPECT_EQ(status.st_mode & 07777, c.modeAfter) << c.label;
  }
}

TEST(Output, FortyLinksAreFollowedAndNoMore) {
  // As the kernel allows in one path: L1 -> L2 -> ... -> L40 -> REAL.PRQ converts; one more
  // link in front is one too many, and nothing is written.
  TempDir dir;
  SetUpSong(dir);
  WriteBytes(dir / "REAL.PRQ", kEarlierPrq);
  for (int i = 1; i <= 41; ++i) {
    const std::string target = i == 40 ? "REAL.PRQ" : "L" + std::to_string(i + 1) + ".PRQ";
    if (i == 41) {
      ASSERT_EQ(symlink("L1.PRQ", (dir / "L0.PRQ").c_str()), 0);
    } else {
      ASSERT_EQ(symlink(target.c_str(), (dir / ("L" + std::to_string(i) + ".PRQ")).c_str()), 0);
    }
  }
  RunResult run = ConvertIn(dir.path(), "L0.PRQ");
  EXPECT_EQ(run.exitStatus, 76) << run.output;
  EXPECT_EQ(ReadBytes(dir / "REAL.PRQ"), kEarlierPrq);
  run = ConvertIn(dir.path(), "L1.PRQ");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ReadBytes(dir / "REAL.PRQ").size(), kPrqBytes);
}

TEST(Output, ANewFileFollowsTheUmask) {
  const struct { mode_t umask, mode; } cases[] = {{002, 0664}, {022, 0644}, {077, 0600}};
  for (const auto& c : cases) {
    TempDir dir;
    SetUpSong(dir);
    RunOptions options;
    options.umask = c.umask;
    ASSERT_EQ(ConvertIn(dir.path(), "NEW.PRQ", options).exitStatus, 0);
    EXPECT_EQ(StatusOf(dir / "NEW.PRQ").st_mode & 07777, c.mode) << std::oct << c.umask;
  }
}

TEST(Output, NoRoomAtAllIsADiskFullAndLeavesNothing) {
  TempDir dir;
  SetUpSong(dir);
  WriteBytes(dir / "OLD.PRQ", kEarlierPrq);
  RunOptions options;
  options.fileSizeLimit = 0;
  for (const char* output : {"NEW.PRQ", "OLD.PRQ"}) {
    const RunResult run = ConvertIn(dir.path(), output, options);
    EXPECT_EQ(run.exitStatus, 61) << output;
    EXPECT_TRUE(HasReport(run.output, "Disk full", "ADCONVA")) << run.output;
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"OLD.PRQ", "SONG.AMD", "T.TAB"}));
    EXPECT_EQ(ReadBytes(dir / "OLD.PRQ"), kEarlierPrq);
  }
}

}  // namespace
