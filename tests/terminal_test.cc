// The wait for a key after a failure, with a person at a (pseudo-)terminal.
// POSIX only: a pseudo-terminal stands in for the person at the console.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

constexpr char kPrompt[] = "Hit any key to return to system";

// A program started with standard input and output on the slave side of a pseudo-terminal; as
// a background job, it runs in a process group of its own, not the terminal's foreground one,
// under a parent that passes on its exit status.
class TerminalRun {
 public:
  explicit TerminalRun(bool inputFromTerminal = true, bool outputToTerminal = true,
                       bool background = false,
                       const std::vector<std::string>& arguments = {"NO-BLANK-HERE"}) {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    // Output as the program wrote it, without the terminal's own CR before each LF.
    termios settings{};
    tcgetattr(slave, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &settings);
    const std::string program = testing_support::AdconvaPath();  // made, where it is, out here
    child_ = fork();
    if (child_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      const int devNull = open("/dev/null", O_RDWR);
      dup2(inputFromTerminal ? slave : devNull, STDIN_FILENO);
      dup2(outputToTerminal ? slave : devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      close(master_);
      testing_support::LeaveNoCoreFile();
      if (background) {
        const pid_t job = fork();
        if (job > 0) {
          int status = 0;
          waitpid(job, &status, 0);  // a stopped job is waited for on and on
          _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        setpgid(0, 0);
      }
      std::vector<char*> words{const_cast<char*>(program.c_str())};
      for (const std::string& word : arguments) words.push_back(const_cast<char*>(word.c_str()));
      words.push_back(nullptr);
      execv(program.c_str(), words.data());
      _exit(127);
    }
    slave_ = slave;
  }
  ~TerminalRun() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // Reads the terminal until `text` has appeared or the time is up.
  bool WaitForText(const std::string& text, int milliseconds = 5000) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (seen_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd poll_master{master_, POLLIN, 0};
      if (poll(&poll_master, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return seen_.find(text) != std::string::npos;
      seen_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  void Type(char key) { ASSERT_EQ(write(master_, &key, 1), 1); }

  // The exit status once the program has ended within the time, else -1.
  int ExitStatusWithin(int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 10) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }

  void HangUp() {
    close(master_);
    master_ = -1;
  }

  void Signal(int number) { kill(child_, number); }

  int slave() const { return slave_; }
  const std::string& seen() const { return seen_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string seen_;
};

tcflag_t EchoAndLineModes(const termios& settings) {
  return settings.c_lflag & (ICANON | ECHO | ISIG);
}

TEST(KeyWait, APersonAtTheConsoleMustPressAKey) {
  // Ctrl+C is a key like any other here.
  for (const char key : {'k', '\x03'}) {
    SCOPED_TRACE(testing::Message() << "key " << int(key));
    TerminalRun run;
    termios before{};
    tcgetattr(run.slave(), &before);
    run.Type('x');  // typed before the prompt: discarded, so it does not end the wait
    ASSERT_TRUE(run.WaitForText(kPrompt)) << run.seen();
    EXPECT_EQ(run.ExitStatusWithin(600), -1) << "the wait ended without a key";
    run.Type(key);
    EXPECT_EQ(run.ExitStatusWithin(5000), 5);
    run.WaitForText("\r\n\r\nHit any key to return to system\r\n", 1000);
    EXPECT_TRUE(run.seen().find("Illegal function call in module ADCONVA  at address ") !=
                std::string::npos);
    // The terminal itself echoes the early key, whenever its echo work runs; the program does
    // not echo the key that ends the wait.
    const std::size_t prompt = run.seen().find("\r\n\r\nHit any key to return to system");
    ASSERT_NE(prompt, std::string::npos) << testing::PrintToString(run.seen());
    std::string afterPrompt = run.seen().substr(prompt + 4 + std::strlen(kPrompt));
    std::erase(afterPrompt, 'x');
    EXPECT_EQ(afterPrompt, "\r\n") << testing::PrintToString(run.seen());

    termios after{};
    tcgetattr(run.slave(), &after);
    EXPECT_EQ(EchoAndLineModes(after), EchoAndLineModes(before));
  }
}

TEST(KeyWait, ASignalDuringTheWaitGivesTheTerminalBackItsSettings) {
  // A signal from outside, or the terminal hanging up: the run ends by that signal, as it
  // would have, with echo and line editing back on.
  const struct {
    const char* label;
    int signal;
    bool hangUp;
  } cases[] = {{"SIGTERM", SIGTERM, false},
               {"SIGINT from outside", SIGINT, false},
               {"SIGHUP", SIGHUP, false},
               {"SIGQUIT", SIGQUIT, false},
               {"hang-up", SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalRun run;
    termios before{};
    tcgetattr(run.slave(), &before);
    ASSERT_TRUE(run.WaitForText(kPrompt)) << run.seen();
    // Past the pause, into the wait itself: the terminal is in raw mode.
    termios during{};
    for (int waited = 0; waited < 5000; waited += 10) {
      tcgetattr(run.slave(), &during);
      if (EchoAndLineModes(during) == 0) break;
      usleep(10000);
    }
    EXPECT_EQ(EchoAndLineModes(during), 0u) << "not waiting yet";
    if (c.hangUp) {
      run.HangUp();
    } else {
      run.Signal(c.signal);
    }
    EXPECT_EQ(run.ExitStatusWithin(5000), 128 + c.signal);
    if (c.hangUp) continue;  // a terminal that has hung up takes no settings any more
    termios after{};
    tcgetattr(run.slave(), &after);
    EXPECT_EQ(EchoAndLineModes(after), EchoAndLineModes(before));
  }
}

TEST(KeyWait, ABatchNeverWaits) {
  // A person at the terminal, and songs that fail: each is reported on its line, and the batch
  // ends without waiting for a key.
  TerminalRun run(true, true, false, {"--batch", "/nowhere/a.amd", "/nowhere/b.amd"});
  EXPECT_EQ(run.ExitStatusWithin(5000), 76);
  run.WaitForText("0 of 2 songs converted\r\n\r\n", 1000);
  EXPECT_NE(run.seen().find("/nowhere/a.amd: /nowhere/a.TAB: Path not found (76)\r\n"),
            std::string::npos)
      << run.seen();
  EXPECT_EQ(run.seen().find("Hit any key"), std::string::npos) << run.seen();
}

TEST(KeyWait, ABackgroundJobNeitherWaitsNorStops) {
  // Like "adconva a.amd o.prq missing.tab &" in an interactive shell: nobody at the keyboard
  // is meant, and touching the terminal's settings would stop the job.
  TerminalRun run(true, true, /*background=*/true);
  EXPECT_EQ(run.ExitStatusWithin(5000), 5);
  EXPECT_TRUE(run.WaitForText("Illegal function call", 1000)) << run.seen();
  EXPECT_EQ(run.seen().find(kPrompt), std::string::npos) << run.seen();
}

// A shell's job control in small: the session leader runs the program as the terminal's
// foreground job and, on SIGUSR1, takes the terminal back, so the program is a background job
// from then on; it passes on the program's exit status, or 200 where the program was stopped.
pid_t StartJobUnderAShell(int slave, const std::string& program) {
  const pid_t shell = fork();
  if (shell != 0) return shell;
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  const int devNull = open("/dev/null", O_RDWR);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  testing_support::LeaveNoCoreFile();
  signal(SIGTTOU, SIG_IGN);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
    execl(program.c_str(), program.c_str(), "NO-BLANK-HERE", static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  int number = 0;
  sigwait(&usr1, &number);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  int status = 0;
  waitpid(job, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    kill(job, SIGKILL);
    _exit(200);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

TEST(KeyWait, AJobSentToTheBackgroundBeforeTheWaitEndsIt) {
  // Sent to the background (Ctrl+Z, bg) in the moment between the prompt and the wait: the
  // run ends as a background job's does, and is not stopped for reading the terminal.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t shell = StartJobUnderAShell(slave, testing_support::AdconvaPath());
    std::string seen;
    while (seen.find(kPrompt) == std::string::npos) {
      pollfd poll_master{master, POLLIN, 0};
      if (poll(&poll_master, 1, 5000) <= 0) break;
      char buffer[256];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    ASSERT_NE(seen.find(kPrompt), std::string::npos) << seen;
    termios now{};
    tcgetattr(slave, &now);
    const bool beforeTheWait = EchoAndLineModes(now) != 0;
    kill(shell, SIGUSR1);
    int status = -1;
    for (int waited = 0; waited < 5000 && waitpid(shell, &status, WNOHANG) != shell; waited += 10) {
      usleep(10000);
    }
    if (!WIFEXITED(status)) {
      kill(shell, SIGKILL);
      waitpid(shell, &status, 0);
    }
    close(master);
    close(slave);
    // Where the wait had begun already, the moment was missed: try again.
    if (!beforeTheWait) continue;
    ASSERT_TRUE(WIFEXITED(status)) << "the run did not end";
    EXPECT_EQ(WEXITSTATUS(status), 5) << (WEXITSTATUS(status) == 200 ? "stopped" : "");
    return;
  }
  GTEST_SKIP() << "the wait began each time before the job could be sent to the background";
}

TEST(KeyWait, NoWaitWhenEitherSideIsRedirected) {
  for (const bool inputFromTerminal : {false, true}) {
    SCOPED_TRACE(inputFromTerminal ? "output redirected" : "input redirected");
    TerminalRun run(inputFromTerminal, !inputFromTerminal);
    EXPECT_EQ(run.ExitStatusWithin(5000), 5);
    if (!inputFromTerminal) {
      // The report reached the terminal, and nothing after it asks for a key.
      ASSERT_TRUE(run.WaitForText("at address ")) << run.seen();
      run.WaitForText(kPrompt, 300);
      EXPECT_EQ(run.seen().find(kPrompt), std::string::npos) << run.seen();
      EXPECT_TRUE(run.seen().ends_with("\r\n")) << testing::PrintToString(run.seen());
    }
  }
}

}  // namespace
