#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "trackconv/console.h"

namespace trackconv {
namespace {

void Interrupted(int) {}

TEST(ProcessConsole, AWriteInterruptedByASignalStillWritesEverything) {
  // The screen goes to a pipe nobody reads yet, so the writes wait; a signal whose handler
  // returns (without SA_RESTART) interrupts them, and the rest must follow all the same.
  const std::string screen(300000, 'x');
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Held back until the child's handler is there: a signal that came before it would end the
  // child by its default action.
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr2, &before), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDOUT_FILENO);
    struct sigaction action {};
    action.sa_handler = Interrupted;  // no SA_RESTART
    sigaction(SIGUSR2, &action, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
    ProcessConsole().Write(screen);
    _exit(0);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(pipeEnds[1]);
  for (int i = 0; i < 20; ++i) {
    usleep(5000);
    kill(child, SIGUSR2);
  }
  std::string received;
  char buffer[65536];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(received.size(), screen.size());
}

}  // namespace
}  // namespace trackconv
