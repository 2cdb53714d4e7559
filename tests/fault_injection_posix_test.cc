// Makes each file-system call of a conversion fail in turn, once per run, with each of a list of
// errors, and checks that every run ends as this file's own table says and loses nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "adconva/amd_import.h"
#include "adconvh/hsc_import.h"
#include "tests/fault_schedule.h"
#include "tests/module_builder.h"
#include "tests/test_support.h"
#include "trackconv/console.h"
#include "trackconv/driver.h"
#include "trackconv/process.h"
#include "trackconv/system_calls_posix.h"

namespace {

using testing_support::ExpectFailureLostNothing;
using testing_support::FaultRunOutcome;
using testing_support::kCompletes;
using testing_support::kEarlierPrq;
using testing_support::kPrqMark;
using testing_support::ListDirectory;
using testing_support::ReadBytes;
using testing_support::RecordingConsole;
using testing_support::RunInside;
using testing_support::TempDir;
using testing_support::WriteBytes;
using trackconv::ActiveSystemCalls;
using trackconv::HostSystemCalls;

// In place of an errno: the write takes half of what it was given, or nothing at all.
constexpr int kShortWrite = -1;
constexpr int kNoProgress = -2;

testing_support::FaultSchedule fault;

// True when this call is the one to fail; errno is set for it.
bool Strike(const char* name) {
  if (!fault.Strike(name)) return false;
  errno = static_cast<int>(fault.error);
  return true;
}

const trackconv::SystemCalls kFaultyCalls{
    .open =
        [](const char* path, int flags, mode_t mode) {
          return Strike("open") ? -1 : HostSystemCalls().open(path, flags, mode);
        },
    .openat =
        [](int directory, const char* name, int flags, mode_t mode) {
          return Strike("openat") ? -1 : HostSystemCalls().openat(directory, name, flags, mode);
        },
    .read = [](int fd, void* buffer, size_t count) -> ssize_t {
      return Strike("read") ? -1 : HostSystemCalls().read(fd, buffer, count);
    },
    .pread = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
      return Strike("pread") ? -1 : HostSystemCalls().pread(fd, buffer, count, offset);
    },
    .write = [](int fd, const void* buffer, size_t count) -> ssize_t {
      if (!Strike("write")) return HostSystemCalls().write(fd, buffer, count);
      if (fault.error == kNoProgress) return 0;
      if (fault.error != kShortWrite) return -1;
      return HostSystemCalls().write(fd, buffer, count / 2);
    },
    .close =
        [](int fd) {
          const int result = HostSystemCalls().close(fd);  // the descriptor is gone either way
          return Strike("close") ? -1 : result;
        },
    .stat =
        [](const char* path, struct stat* status) {
          return Strike("stat") ? -1 : HostSystemCalls().stat(path, status);
        },
    .fstat =
        [](int fd, struct stat* status) {
          return Strike("fstat") ? -1 : HostSystemCalls().fstat(fd, status);
        },
    .fstatat =
        [](int directory, const char* name, struct stat* status, int flags) {
          return Strike("fstatat") ? -1 : HostSystemCalls().fstatat(directory, name, status, flags);
        },
    .fstatfs =
        [](int fd, struct statfs* status) {
          return Strike("fstatfs") ? -1 : HostSystemCalls().fstatfs(fd, status);
        },
    .readlinkat = [](int directory, const char* name, char* buffer, size_t size) -> ssize_t {
      return Strike("readlinkat") ? -1
                                  : HostSystemCalls().readlinkat(directory, name, buffer, size);
    },
    .fchmod =
        [](int fd, mode_t mode) {
          return Strike("fchmod") ? -1 : HostSystemCalls().fchmod(fd, mode);
        },
    .fchown =
        [](int fd, uid_t owner, gid_t group) {
          return Strike("fchown") ? -1 : HostSystemCalls().fchown(fd, owner, group);
        },
    .renameat =
        [](int fromDirectory, const char* from, int toDirectory, const char* to) {
          return Strike("renameat")
                     ? -1
                     : HostSystemCalls().renameat(fromDirectory, from, toDirectory, to);
        },
    .renameat2 =
        [](int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
          return Strike("renameat2")
                     ? -1
                     : HostSystemCalls().renameat2(fromDirectory, from, toDirectory, to, flags);
        },
    .linkat =
        [](int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
          return Strike("linkat")
                     ? -1
                     : HostSystemCalls().linkat(fromDirectory, from, toDirectory, to, flags);
        },
    .unlinkat =
        [](int directory, const char* name, int flags) {
          return Strike("unlinkat") ? -1 : HostSystemCalls().unlinkat(directory, name, flags);
        },
    .opendir = [](const char* path) -> DIR* {
      return Strike("opendir") ? nullptr : HostSystemCalls().opendir(path);
    },
    .fdopendir = [](int fd) -> DIR* {
      if (Strike("fdopendir")) {
        close(fd);  // as the listing would have
        return nullptr;
      }
      return HostSystemCalls().fdopendir(fd);
    },
    .readdir = [](DIR* directory) -> dirent* {
      return Strike("readdir") ? nullptr : HostSystemCalls().readdir(directory);
    },
    .closedir =
        [](DIR* directory) {
          const int result = HostSystemCalls().closedir(directory);
          return Strike("closedir") ? -1 : result;
        },
    .fsync = [](int fd) { return Strike("fsync") ? -1 : HostSystemCalls().fsync(fd); },
    .syncfs = [](int fd) { return Strike("syncfs") ? -1 : HostSystemCalls().syncfs(fd); },
    .flock =
        [](int fd, int operation) {
          return Strike("flock") ? -1 : HostSystemCalls().flock(fd, operation);
        },
    .queryRecordLock =
        [](int fd, struct flock* lock) {
          return Strike("queryRecordLock") ? -1 : HostSystemCalls().queryRecordLock(fd, lock);
        },
    .setRecordLock =
        [](int fd, const struct flock* lock) {
          return Strike("setRecordLock") ? -1 : HostSystemCalls().setRecordLock(fd, lock);
        },
    .fgetxattr = [](int fd, const char* name, void* value, size_t size) -> ssize_t {
      return Strike("fgetxattr") ? -1 : HostSystemCalls().fgetxattr(fd, name, value, size);
    },
    .fsetxattr =
        [](int fd, const char* name, const void* value, size_t size, int flags) {
          return Strike("fsetxattr") ? -1
                                     : HostSystemCalls().fsetxattr(fd, name, value, size, flags);
        },
    .flistxattr = [](int fd, char* names, size_t size) -> ssize_t {
      return Strike("flistxattr") ? -1 : HostSystemCalls().flistxattr(fd, names, size);
    },
    .fremovexattr =
        [](int fd, const char* name) {
          return Strike("fremovexattr") ? -1 : HostSystemCalls().fremovexattr(fd, name);
        },
    .getStatusFlags =
        [](int fd) { return Strike("getStatusFlags") ? -1 : HostSystemCalls().getStatusFlags(fd); },
    .setStatusFlags =
        [](int fd, int flags) {
          return Strike("setStatusFlags") ? -1 : HostSystemCalls().setStatusFlags(fd, flags);
        },
    .getrandom = [](void* buffer, size_t size, unsigned flags) -> ssize_t {
      return Strike("getrandom") ? -1 : HostSystemCalls().getrandom(buffer, size, flags);
    },
    .getInodeFlags =
        [](int fd, int* flags) {
          // A failure here only says the directory keeps no entry for good.
          return HostSystemCalls().getInodeFlags(fd, flags);
        },
};

std::string MessageOf(const FaultRunOutcome& run) {
  return std::string(trackconv::MessageFor(static_cast<std::uint8_t>(run.status)));
}

struct Scenario {
  const trackconv::ProgramProfile* profile;
  std::string moduleName;
  std::vector<std::uint8_t> module;
  bool earlierOutput;  // a PRQ file of that name exists already
};

// One run with the call numbered `failAt` failing with `error`; -1 is a clean run.
FaultRunOutcome RunOnce(const Scenario& s, const TempDir& dir, int failAt, int error) {
  fault = testing_support::FaultSchedule{};
  fault.failAt = failAt;
  fault.error = error;
  ActiveSystemCalls() = kFaultyCalls;
  // Lower-case names on disk, so the lookups also list the directory.
  const FaultRunOutcome outcome =
      RunInside(dir.path(), *s.profile, s.moduleName + " out.prq gm.tab");
  ActiveSystemCalls() = HostSystemCalls();
  return outcome;
}

// What a user must see when a call fails with an error, written out here rather than taken
// from the program's own mapping. Calls that move bytes (read, write, close) report a failure
// the mapping does not name as a device failure; every other call, as an access error.
std::set<std::string> OutcomesExpectedFor(const std::string& call, int error) {
  const bool transfer =
      call == "read" || call == "pread" || call == "write" || call == "close" || call == "fsync";
  if (call == "closedir" || call == "fchown") return {kCompletes};  // nothing depends on them
  switch (error) {
    case kShortWrite:
      return {kCompletes};  // the rest is written by the next call
    case kNoProgress:
      return {"Disk full"};
    case EINTR:
      // Reads, writes and the random source are tried again; closing is done whatever close
      // says.
      if (transfer || call == "getrandom") return {kCompletes};
      return {"Path/File access error"};
    default:
      break;
  }
  // A directory that cannot be listed is one where only exact names are found.
  if (call == "opendir" && error == EACCES) return {kCompletes, "File not found"};
  // The output's directory, where it may not be read, is opened for searching only.
  if (call == "openat" && error == EACCES) return {kCompletes, "Path/File access error"};
  static const std::map<int, std::string> kMessages = {
      {ENOSPC, "Disk full"},
      {EDQUOT, "Disk full"},
      {EFBIG, "Disk full"},
      {EIO, "Device I/O error"},
      {EACCES, "Path/File access error"},
      {EROFS, "Permission denied"},
      {EMFILE, "Too many files"},
      {ENAMETOOLONG, "Bad file name"},
  };
  std::set<std::string> outcomes = {kMessages.at(error)};
  // A descriptor closed on the way out (a directory's, once its file is in place) fails quietly.
  if (call == "close") outcomes.insert(kCompletes);
  return outcomes;
}

TEST(FaultInjection, EveryFailingCallIsReportedAndLosesNothing) {
  modules::AmdModuleBuilder amd(2);
  amd.SetCell(0, 0, 0, {4, 4, 1, 0, 0});
  modules::HscModuleBuilder hsc(3);
  hsc.SetCell(0, 0, 0, 40, 49);
  const Scenario scenarios[] = {
      {&adconva::kProfile, "song.amd", amd.bytes(), true},
      {&adconva::kProfile, "song.amd", amd.bytes(), false},
      {&adconvh::kProfile, "song.hsc", hsc.bytes(), true},
  };
  const int errors[] = {ENOSPC, EIO,   EACCES,       EROFS,       EMFILE,     EINTR,
                        EDQUOT, EFBIG, ENAMETOOLONG, kShortWrite, kNoProgress};
  const std::string table = "0, 73, 32, 48\r\n";
  const std::string earlier = kEarlierPrq;

  int runs = 0;
  std::map<std::string, std::map<std::string, int>> outcomes;  // call -> outcome -> runs
  for (const Scenario& s : scenarios) {
    TempDir dir;
    WriteBytes(dir / s.moduleName, s.module);
    WriteBytes(dir / "gm.tab", table);
    const auto reset = [&] {
      std::filesystem::remove(dir / "OUT.PRQ");
      if (!s.earlierOutput) return;
      WriteBytes(dir / "out.prq", earlier);
      // An attribute to carry over, so that copying it can fail too (where the file system
      // keeps user attributes).
      setxattr((dir / "out.prq").c_str(), "user.song", "kept", 4, 0);
    };
    reset();
    const std::vector<std::string> before = ListDirectory(dir.path());

    const FaultRunOutcome clean = RunOnce(s, dir, -1, 0);
    ASSERT_EQ(clean.status, 0) << clean.text;
    const std::string goodPrq = ReadBytes(dir / (s.earlierOutput ? "out.prq" : "OUT.PRQ"));
    ASSERT_EQ(goodPrq.size(), 61785u);
    const std::vector<std::string> cleanCalls = fault.callNames;
    // The call that gives the new file the output's name: the exchange with the earlier file,
    // or for a new file made without a name, the link that names it. Until the directory's
    // flush after it, a failure (examining or removing the file swapped out) puts the earlier
    // file back.
    auto renamed = std::find(cleanCalls.begin(), cleanCalls.end(), "renameat2");
    if (renamed == cleanCalls.end())
      renamed = std::find(cleanCalls.begin(), cleanCalls.end(), "linkat");
    ASSERT_NE(renamed, cleanCalls.end());
    const auto directoryFlushed = std::find(renamed, cleanCalls.end(), "fsync");
    ASSERT_NE(directoryFlushed, cleanCalls.end());
    const int renamedAt = static_cast<int>(directoryFlushed - cleanCalls.begin()) - 1;

    for (int at = 0; at < static_cast<int>(cleanCalls.size()); ++at) {
      for (const int error : errors) {
        if ((error == kShortWrite || error == kNoProgress) && cleanCalls[at] != "write") continue;
        reset();
        const FaultRunOutcome run = RunOnce(s, dir, at, error);
        ++runs;
        const std::string where = cleanCalls[at] + " #" + std::to_string(at) + " errno " +
                                  std::to_string(error) + " in " + s.moduleName;
        // The run made the same calls up to this one, and this one failed.
        EXPECT_EQ(fault.failedCall, cleanCalls[at]) << where;
        EXPECT_EQ(ReadBytes(dir / s.moduleName), std::string(s.module.begin(), s.module.end()))
            << where;
        EXPECT_EQ(ReadBytes(dir / "gm.tab"), table) << where;
        const std::set<std::string> expected = OutcomesExpectedFor(cleanCalls[at], error);
        if (run.status == 0) {
          EXPECT_TRUE(expected.count(kCompletes)) << where << " completed";
          // Where the earlier file was not found, the new one was made beside it.
          const bool replaced =
              ReadBytes(dir / (s.earlierOutput ? "out.prq" : "OUT.PRQ")) == goodPrq;
          EXPECT_TRUE(replaced || ReadBytes(dir / "OUT.PRQ") == goodPrq) << where;
          ++outcomes[cleanCalls[at]][kCompletes];
          continue;
        }
        if (at > renamedAt) {
          // The directory's flush, once the new file has its name: the failure is reported,
          // since the name may not survive a crash, and the new file stays.
          EXPECT_TRUE(expected.count(run.text.empty() ? "" : MessageOf(run))) << where;
          const std::string output = s.earlierOutput ? "out.prq" : "OUT.PRQ";
          EXPECT_EQ(ReadBytes(dir / output), goodPrq) << where;
          std::vector<std::string> after = before;
          if (!s.earlierOutput) after.insert(after.begin(), "OUT.PRQ");
          EXPECT_EQ(ListDirectory(dir.path()), after) << where;
          ++outcomes[cleanCalls[at]][MessageOf(run)];
          continue;
        }
        const std::string message = ExpectFailureLostNothing(
            run, expected, *s.profile, dir.path(), before, "out.prq",
            s.earlierOutput ? std::optional<std::string>(earlier) : std::nullopt, where);
        ++outcomes[cleanCalls[at]][message];
      }
    }
  }
  // What each class of call showed, for the record.
  for (const auto& [call, byOutcome] : outcomes) {
    std::string line = call + ":";
    for (const auto& [outcome, count] : byOutcome)
      line += " " + outcome + " x" + std::to_string(count);
    std::printf("%s\n", line.c_str());
  }
  std::printf("%d fault-injection runs\n", runs);
}

TEST(FaultInjection, ADeviceOutputsFailingCallsAreReported) {
  // A device is written in place: making its writes wait, writing and closing it are each
  // reported when they fail, the close too (the device may only then say it failed).
  TempDir dir;
  WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "gm.tab", "0, 73\r\n");
  const Scenario s{&adconva::kProfile, "song.amd", {}, false};
  const auto runOnce = [&](int failAt) {
    fault = testing_support::FaultSchedule{};
    fault.failAt = failAt;
    fault.error = EIO;
    ActiveSystemCalls() = kFaultyCalls;
    const FaultRunOutcome outcome = RunInside(dir.path(), *s.profile, "song.amd /dev/null gm.tab");
    ActiveSystemCalls() = HostSystemCalls();
    return outcome;
  };
  ASSERT_EQ(runOnce(-1).status, 0);
  const std::vector<std::string> calls = fault.callNames;
  const auto first = std::find(calls.begin(), calls.end(), "getStatusFlags");
  ASSERT_NE(first, calls.end());
  const auto written = std::find(first, calls.end(), "write");
  ASSERT_NE(written, calls.end());
  const auto closed = std::find(written, calls.end(), "close");
  ASSERT_NE(closed, calls.end());
  for (auto call = first; call <= closed; ++call) {
    const int at = static_cast<int>(call - calls.begin());
    const FaultRunOutcome run = runOnce(at);
    EXPECT_EQ(run.status, trackconv::kDeviceIoError) << *call << " #" << at << run.text;
  }
}

// What the seam saw of the files written: their modes at each write.
std::vector<mode_t> modesWritten;

TEST(FaultInjection, WhatOnlyAChosenCallShows) {
  TempDir dir;
  WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "gm.tab", "0, 73\r\n");

  // A file that replaces a private one is never readable by others while it is written.
  WriteBytes(dir / "out.prq", kEarlierPrq);
  ASSERT_EQ(chmod((dir / "out.prq").c_str(), 0600), 0);
  modesWritten.clear();
  trackconv::SystemCalls calls = HostSystemCalls();
  calls.write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) modesWritten.push_back(status.st_mode);
    return HostSystemCalls().write(fd, buffer, count);
  };
  ActiveSystemCalls() = calls;
  FaultRunOutcome run = RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab");
  ActiveSystemCalls() = HostSystemCalls();
  EXPECT_EQ(run.status, 0) << run.text;
  ASSERT_FALSE(modesWritten.empty());
  for (const mode_t mode : modesWritten) EXPECT_EQ(mode & 077, 0u) << std::oct << mode;

  // A module that is gone between the lookup and the open is still one that is not there.
  calls = HostSystemCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    if (std::string_view(path).ends_with("song.amd")) {
      errno = ENOENT;
      return -1;
    }
    return HostSystemCalls().open(path, flags, mode);
  };
  ActiveSystemCalls() = calls;
  run = RunInside(dir.path(), adconva::kProfile, "song.amd new.prq gm.tab");
  ActiveSystemCalls() = HostSystemCalls();
  EXPECT_EQ(run.status, trackconv::kFileNotFound) << run.text;

  // The table's close, the first of the run, is reported when it fails.
  fault = testing_support::FaultSchedule{};
  ActiveSystemCalls() = kFaultyCalls;
  ASSERT_EQ(RunInside(dir.path(), adconva::kProfile, "song.amd new.prq gm.tab").status, 0);
  ActiveSystemCalls() = HostSystemCalls();
  const std::vector<std::string> names = fault.callNames;
  // The order the disk sees, whatever the machine: the data flushed, then named, then the
  // directory flushed.
  const auto named = std::find(names.begin(), names.end(), "linkat");
  ASSERT_NE(named, names.end());
  EXPECT_NE(std::find(names.begin(), named, "fsync"), named) << "no flush before the name";
  EXPECT_NE(std::find(named, names.end(), "fsync"), names.end()) << "no flush after the name";
  const auto firstClose = std::find(names.begin(), names.end(), "close");
  ASSERT_NE(firstClose, names.end());
  ASSERT_NE(std::find(names.begin(), firstClose, "read"), firstClose);  // after the table's reads
  fault = testing_support::FaultSchedule{};
  fault.failAt = static_cast<int>(firstClose - names.begin());
  fault.error = EIO;
  ActiveSystemCalls() = kFaultyCalls;
  run = RunInside(dir.path(), adconva::kProfile, "song.amd other.prq gm.tab");
  ActiveSystemCalls() = HostSystemCalls();
  EXPECT_EQ(run.status, trackconv::kDeviceIoError) << run.text;
  EXPECT_FALSE(testing_support::Exists(dir / "OTHER.PRQ"));
}

// What the file systems without a feature answer, and what the save then does.
std::vector<std::string> fallbackCalls;

TEST(SaveFallbacks, AFileSystemWithoutAFeatureStillGetsTheSong) {
  const struct {
    const char* what;
    trackconv::SystemCalls calls;
    const char* expectedCall;  // made where the feature is missing
  } cases[] = {
      {"no unnamed files: a named temporary",
       [] {
         trackconv::SystemCalls calls = HostSystemCalls();
         calls.openat = [](int directory, const char* name, int flags, mode_t mode) {
           if ((flags & O_TMPFILE) == O_TMPFILE) {
             errno = EINVAL;
             return -1;
           }
           if ((flags & O_CREAT) != 0) fallbackCalls.push_back("named temporary");
           return HostSystemCalls().openat(directory, name, flags, mode);
         };
         return calls;
       }(),
       "named temporary"},
      {"a directory that cannot be flushed: the file system flushed",
       [] {
         trackconv::SystemCalls calls = HostSystemCalls();
         calls.fsync = [](int fd) {
           struct stat status {};
           if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
             errno = EINVAL;
             return -1;
           }
           return HostSystemCalls().fsync(fd);
         };
         calls.syncfs = [](int fd) {
           fallbackCalls.push_back("syncfs");
           return HostSystemCalls().syncfs(fd);
         };
         return calls;
       }(),
       "syncfs"},
      {"no extended attributes (ramfs, FAT): the attributes are no loss",
       [] {
         trackconv::SystemCalls calls = HostSystemCalls();
         calls.fgetxattr = [](int, const char*, void*, size_t) -> ssize_t {
           fallbackCalls.push_back("no attributes");
           errno = ENOTSUP;
           return -1;
         };
         calls.flistxattr = [](int, char*, size_t) -> ssize_t {
           errno = ENOTSUP;
           return -1;
         };
         calls.fremovexattr = [](int, const char*) {
           errno = ENOTSUP;
           return -1;
         };
         return calls;
       }(),
       "no attributes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
    WriteBytes(dir / "gm.tab", "0, 73\r\n");
    WriteBytes(dir / "out.prq", kEarlierPrq);
    fallbackCalls.clear();
    ActiveSystemCalls() = c.calls;
    const FaultRunOutcome run = RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab");
    ActiveSystemCalls() = HostSystemCalls();
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(ReadBytes(dir / "out.prq").size(), 61785u);
    EXPECT_NE(std::find(fallbackCalls.begin(), fallbackCalls.end(), c.expectedCall),
              fallbackCalls.end());
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"gm.tab", "out.prq", "song.amd"}));
  }
}

TEST(SaveFallbacks, AnotherProgramsReadLockIsSeen) {
  // A read lock on part of the file, held by another open file description: the file is in
  // use, and kept ("Permission denied").
  TempDir dir;
  WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "gm.tab", "0, 73\r\n");
  WriteBytes(dir / "out.prq", kEarlierPrq);
  const int holder = open((dir / "out.prq").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 3;
  lock.l_len = 4;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
  const FaultRunOutcome run = RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab");
  close(holder);
  EXPECT_EQ(run.status, trackconv::kPermissionDenied) << run.text;
  EXPECT_EQ(ReadBytes(dir / "out.prq"), kEarlierPrq);
}

// Files the seam shows as last changed an hour ago: as a file swapped out by an exchange looks
// on XFS, which keeps both files' times as they were.
bool agedFiles = false;

// The name a save of "out.prq" tries first for its temporary file: ".adconv-", the low 48 bits
// of the 64-bit FNV-1a hash of "out.prq" (0xb892373d310cd650) as bytes from the lowest, ".tmp".
constexpr char kOutPrqsForeseenTemporary[] = ".adconv-50d60c313d37.tmp";

// Runs `run` with every file an hour old to the program's eyes.
int WithAgedFiles(const std::function<int()>& run) {
  agedFiles = true;
  trackconv::SystemCalls calls = HostSystemCalls();
  calls.fstat = [](int fd, struct stat* status) {
    const int result = HostSystemCalls().fstat(fd, status);
    if (result == 0 && agedFiles) status->st_ctim.tv_sec -= 3600;
    return result;
  };
  ActiveSystemCalls() = calls;
  const int status = run();
  ActiveSystemCalls() = HostSystemCalls();
  agedFiles = false;
  return status;
}

// A batch of song.amd with gm.tab (--force), run from inside the directory; its status.
int BatchOfSongAmdInside(const std::string& directory) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  RecordingConsole console;
  const int status = trackconv::RunBatchInvocation(
      adconva::kProfile, {"--batch", "--force", "--table", "gm.tab", "song.amd"}, console, 1);
  std::filesystem::current_path(home);
  EXPECT_EQ(status, 0) << console.text();
  return status;
}

void MarkAsATemporary(const std::string& path) {
  ASSERT_EQ(setxattr(path.c_str(), "user.adconv-temporary", "adconv", 6, 0), 0) << path;
}

TEST(KilledRunsTemporaries, OnlyThoseMarkedAsTheProgramsAndFreeAreRemoved) {
  // Left by runs killed outright, each marked as the program marks a temporary file while it
  // has a name: one at out.prq's foreseen name, one at another output's, one whose run lives
  // (this test holds its lock, as a run holds its own). Unmarked, however old: a file an
  // exchange has put under such a name (a user's earlier song, or a letter moved to the
  // output's name meanwhile), and one of another name.
  TempDir dir;
  WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "gm.tab", "0, 73\r\n");
  const std::vector<std::string> marked{kOutPrqsForeseenTemporary, ".adconv-0123456789ab.tmp",
                                        ".adconv-ba9876543210.tmp"};
  const auto plant = [&] {
    WriteBytes(dir / "out.prq", kEarlierPrq);
    for (const std::string& name : marked) {
      WriteBytes(dir / name, kEarlierPrq);
      MarkAsATemporary(dir / name);
    }
    WriteBytes(dir / ".adconv-aaaaaaaaaaaa.tmp", "the user's letter");
    WriteBytes(dir / ".adconv-notours.tmp", kEarlierPrq);
  };
  plant();
  const int holder = open((dir / ".adconv-ba9876543210.tmp").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  struct flock mark {};
  mark.l_type = F_WRLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = off_t{1} << 62;
  mark.l_len = 1;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &mark), 0);
  // A single run looks at its own output's foreseen name alone, and lists nothing.
  EXPECT_EQ(WithAgedFiles([&] {
              return RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab").status;
            }),
            0);
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{".adconv-0123456789ab.tmp", ".adconv-aaaaaaaaaaaa.tmp",
                                      ".adconv-ba9876543210.tmp", ".adconv-notours.tmp", "gm.tab",
                                      "out.prq", "song.amd"}));
  // A batch lists the folder once: every marked one whose run is gone goes.
  plant();
  EXPECT_EQ(WithAgedFiles([&] { return BatchOfSongAmdInside(dir.path()); }), 0);
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{".adconv-aaaaaaaaaaaa.tmp", ".adconv-ba9876543210.tmp",
                                      ".adconv-notours.tmp", "gm.tab", "out.prq", "song.amd",
                                      "song.prq"}));
  EXPECT_EQ(ReadBytes(dir / ".adconv-aaaaaaaaaaaa.tmp"), "the user's letter");
  close(holder);
  EXPECT_EQ(ReadBytes(dir / "song.prq").size(), 61785u);
}

TEST(KilledRunsTemporaries, AFileGoneBeforeItsRemovalIsNoFailureAndAFailedRemovalIsOne) {
  // A killed run's marked temporary file at out.prq's foreseen name, removed before the save:
  // where it has gone meanwhile (another run removed it), the save goes on; where the removal
  // fails otherwise, the run ends with its report.
  TempDir dir;
  WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "gm.tab", "0, 73\r\n");
  // An earlier out.prq, so that the new one is written under a name, the foreseen one first.
  const auto plant = [&] {
    WriteBytes(dir / "out.prq", kEarlierPrq);
    WriteBytes(dir / kOutPrqsForeseenTemporary, kEarlierPrq);
    MarkAsATemporary(dir / kOutPrqsForeseenTemporary);
  };
  // The faulty calls, with every file an hour old (WithAgedFiles).
  trackconv::SystemCalls calls = kFaultyCalls;
  calls.fstat = [](int fd, struct stat* status) {
    if (Strike("fstat")) return -1;
    const int result = HostSystemCalls().fstat(fd, status);
    if (result == 0) status->st_ctim.tv_sec -= 3600;
    return result;
  };
  const auto run = [&](int failAt, int error) {
    fault = testing_support::FaultSchedule{};
    fault.failAt = failAt;
    fault.error = error;
    ActiveSystemCalls() = calls;
    const FaultRunOutcome outcome =
        RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab");
    ActiveSystemCalls() = HostSystemCalls();
    return outcome;
  };
  plant();
  ASSERT_EQ(run(-1, 0).status, 0);
  const auto removal = std::find(fault.callNames.begin(), fault.callNames.end(), "unlinkat");
  ASSERT_NE(removal, fault.callNames.end());
  const int removalAt = static_cast<int>(removal - fault.callNames.begin());

  plant();
  EXPECT_EQ(run(removalAt, ENOENT).status, 0);
  EXPECT_EQ(ReadBytes(dir / "out.prq").size(), 61785u);

  plant();
  const FaultRunOutcome failed = run(removalAt, EIO);
  EXPECT_NE(failed.status, 0);
  EXPECT_NE(failed.text.find("Device I/O error"), std::string::npos) << failed.text;
  EXPECT_EQ(ReadBytes(dir / "out.prq"), kEarlierPrq);
}

TEST(KilledRunsTemporaries, InAStickyFolderOnlyTheUsersOwnAreRemovedRootsRunOrNot) {
  // Another user's temporary file, marked and free, at out.prq's foreseen name and at another:
  // neither a single run nor a batch of root's removes it; root's own leftover goes.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  TempDir dir;
  chmod(dir.path().c_str(), 01777);
  WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "gm.tab", "0, 73\r\n");
  WriteBytes(dir / "out.prq", kEarlierPrq);
  for (const char* name : {kOutPrqsForeseenTemporary, ".adconv-0123456789ab.tmp"}) {
    WriteBytes(dir / name, kEarlierPrq);
    MarkAsATemporary(dir / name);
    ASSERT_EQ(chown((dir / name).c_str(), 23456, 23456), 0);
    chmod((dir / name).c_str(), 0600);
  }
  WriteBytes(dir / ".adconv-ba9876543210.tmp", kEarlierPrq);
  MarkAsATemporary(dir / ".adconv-ba9876543210.tmp");
  EXPECT_EQ(WithAgedFiles([&] {
              return RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab").status;
            }),
            0);
  EXPECT_EQ(WithAgedFiles([&] { return BatchOfSongAmdInside(dir.path()); }), 0);
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{".adconv-0123456789ab.tmp", kOutPrqsForeseenTemporary,
                                      "gm.tab", "out.prq", "song.amd", "song.prq"}));
}

// Called at every flush of the save.
std::function<void()> duringTheFlush = [] {};

bool withoutUnnamedFiles = false;

TEST(FilesAppearingDuringTheSave, AreJudgedAsAnEarlierFileBeforeAnythingIsReplaced) {
  // Made without a name where the file system allows, and with one where it does not.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    withoutUnnamedFiles = named;
    testing_support::CheckFilesAppearingDuringTheSave(
        [](const std::string& directory, const std::function<void()>& atFlush) {
          duringTheFlush = atFlush;
          trackconv::SystemCalls calls = HostSystemCalls();
          calls.fsync = [](int fd) {
            duringTheFlush();
            return HostSystemCalls().fsync(fd);
          };
          calls.openat = [](int at, const char* name, int flags, mode_t mode) {
            if (withoutUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
              errno = EOPNOTSUPP;
              return -1;
            }
            return HostSystemCalls().openat(at, name, flags, mode);
          };
          ActiveSystemCalls() = calls;
          const FaultRunOutcome run =
              RunInside(directory, adconva::kProfile, "song.amd out.prq gm.tab");
          ActiveSystemCalls() = HostSystemCalls();
          duringTheFlush = [] {};
          return run;
        });
  }
  withoutUnnamedFiles = false;
}

// Signals at chosen moments of the save. The run happens in a child process set up as the
// programs set themselves up; the signal comes from one of the calls of the save.
struct SignalMoment {
  const char* call;
  bool afterTheCall;  // else before it
  bool newFileInPlace;
};
SignalMoment signalMoment;
int signalNumber = 0;

void SignalIfDue(const char* call, bool after) {
  if (std::string_view(call) == signalMoment.call && after == signalMoment.afterTheCall) {
    raise(signalNumber);
  }
}

trackconv::SystemCalls SignallingCalls() {
  trackconv::SystemCalls calls = HostSystemCalls();
  calls.openat = [](int directory, const char* name, int flags, mode_t mode) {
    const int fd = HostSystemCalls().openat(directory, name, flags, mode);
    // The temporary file, made without a name or with one.
    if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) SignalIfDue("create", true);
    return fd;
  };
  calls.linkat = [](int fromDirectory, const char* from, int toDirectory, const char* to,
                    int flags) {
    const int result = HostSystemCalls().linkat(fromDirectory, from, toDirectory, to, flags);
    SignalIfDue("linkat", true);
    return result;
  };
  calls.write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    SignalIfDue("write", false);
    return HostSystemCalls().write(fd, buffer, count);
  };
  calls.fchmod = [](int fd, mode_t mode) {
    const int result = HostSystemCalls().fchmod(fd, mode);
    SignalIfDue("fchmod", true);
    return result;
  };
  calls.renameat2 = [](int fromDirectory, const char* from, int toDirectory, const char* to,
                       unsigned flags) {
    SignalIfDue("renameat2", false);
    return HostSystemCalls().renameat2(fromDirectory, from, toDirectory, to, flags);
  };
  return calls;
}

TEST(SignalsDuringTheSave, RemoveTheTemporaryFileAndEndTheProcessBySignal) {
  modules::AmdModuleBuilder amd(2);
  amd.SetCell(0, 0, 0, {4, 4, 1, 0, 0});
  const SignalMoment moments[] = {
      {"create", true, false},
      {"fchmod", true, false},
      {"write", false, false},
      // Held back while the file is named and renamed: the new file is in place when the
      // signal lands.
      {"linkat", true, true},
      {"renameat2", false, true},
  };
  for (const SignalMoment& moment : moments) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) {
      SCOPED_TRACE(testing::Message() << moment.call << " signal " << signal);
      TempDir dir;
      WriteBytes(dir / "song.amd", amd.bytes());
      WriteBytes(dir / "gm.tab", "0, 73\r\n");
      WriteBytes(dir / "out.prq", kEarlierPrq);
      const pid_t child = fork();
      if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(100);
        testing_support::LeaveNoCoreFile();
        signalMoment = moment;
        signalNumber = signal;
        trackconv::PrepareProcess();
        ActiveSystemCalls() = SignallingCalls();
        RecordingConsole console;
        _exit(trackconv::RunInvocation(adconva::kProfile, "song.amd out.prq gm.tab", console));
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      EXPECT_EQ(ListDirectory(dir.path()),
                (std::vector<std::string>{"gm.tab", "out.prq", "song.amd"}));
      EXPECT_EQ(ReadBytes(dir / "out.prq").size(),
                moment.newFileInPlace ? 61785u : kEarlierPrq.size());
    }
  }
}

// A batch saves several songs at once. A signal in the middle of one song's write removes the
// temporary files of all, named ones too (where the file system has no unnamed files); the
// songs already saved stay whole, and each has its line before the count says the batch was
// interrupted. The signal comes from outside, as Ctrl+C's does: to the process, not a thread.
std::atomic<int> writesBeforeSignal{0};

TEST(SignalsDuringTheSave, ABatchRemovesEveryTemporaryFileAndSaysWhatItSaved) {
  // Each song's line names the files it saved, the preview's too where --midi asks for it (or
  // says it ended before the preview); the count is of the songs whose PRQ file is saved.
  for (const bool midi : {false, true}) {
    // A file is one write: 16 in all, 32 with the previews.
    const std::vector<int> moments =
        midi ? std::vector<int>{1, 6, 13, 20, 27} : std::vector<int>{1, 3, 6, 12};
    for (const int writes : moments) {
      SCOPED_TRACE(testing::Message() << (midi ? "--midi, " : "") << "signal at write " << writes);
      TempDir dir;
      std::vector<std::string> words{"--batch", "--table", "gm.tab"};
      if (midi) words.emplace_back("--midi");
      for (int i = 0; i < 16; ++i) {
        const std::string song = "song" + std::to_string(i) + ".amd";
        WriteBytes(dir / song, modules::AmdModuleBuilder(2).bytes());
        words.push_back(song);
      }
      WriteBytes(dir / "gm.tab", "0, 73\r\n");
      const pid_t child = fork();
      if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(100);
        const int screen = open("screen.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (screen < 0 || dup2(screen, STDOUT_FILENO) < 0) _exit(101);
        testing_support::LeaveNoCoreFile();
        writesBeforeSignal = writes;
        trackconv::PrepareProcess();
        trackconv::SystemCalls calls = HostSystemCalls();
        calls.openat = [](int directory, const char* name, int flags, mode_t mode) {
          if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;  // named temporary files, which a signal must remove
            return -1;
          }
          return HostSystemCalls().openat(directory, name, flags, mode);
        };
        calls.write = [](int fd, const void* buffer, size_t count) -> ssize_t {
          if (--writesBeforeSignal == 0) kill(getpid(), SIGTERM);
          return HostSystemCalls().write(fd, buffer, count);
        };
        ActiveSystemCalls() = calls;
        const unsigned workers = trackconv::PrepareBatchWorkers();
        _exit(trackconv::RunBatchInvocation(adconva::kProfile, words, trackconv::ProcessConsole(),
                                            workers));
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      const std::string screen = ReadBytes(dir / "screen.txt");
      std::set<std::string> onDisk;
      for (const std::string& name : ListDirectory(dir.path())) {
        EXPECT_FALSE(name.starts_with(".adconv-")) << name;
        if (name.ends_with(".prq") || name.ends_with(".mid")) onDisk.insert(name);
      }
      // The files each line names, and the songs it says are done.
      std::set<std::string> named;
      std::size_t done = 0;
      for (int i = 0; i < 16; ++i) {
        const std::string song = "song" + std::to_string(i);
        const std::string prq = song + ".prq";
        const std::string mid = song + ".mid";
        const std::string start = "\n" + song + ".amd -> ";
        const std::size_t line = screen.find(start);
        if (line == std::string::npos) continue;
        const std::string text =
            screen.substr(line + start.size(), screen.find("\r\n", line) - line - start.size());
        ++done;
        if (!midi) {
          EXPECT_EQ(text, prq + ": Done!");
          named.insert(prq);
        } else if (text == prq + ": Done! (ended before " + mid + ")") {
          named.insert(prq);
        } else {
          EXPECT_EQ(text, prq + ", " + mid + ": Done!");
          named.insert({prq, mid});
        }
      }
      EXPECT_EQ(named, onDisk) << screen;
      // Whole files only: a PRQ file of its full size, a preview that starts as one.
      for (const std::string& name : onDisk) {
        const std::string bytes = ReadBytes(dir / name);
        if (name.ends_with(".prq")) {
          EXPECT_EQ(bytes.size(), 61785u) << name;
        } else {
          EXPECT_TRUE(bytes.starts_with("MThd")) << name;
        }
      }
      EXPECT_TRUE(screen.ends_with("\n" + std::to_string(done) +
                                   " of 16 songs converted, interrupted\r\n\r\n"))
          << screen;
    }
  }
}

// A batch finds each song's table named in another letter case ("song3.tab" for "song3.TAB")
// in one listing of the folder, not one for each song: a listing costs as much as the folder
// is large. A second run lists it afresh.
std::atomic<int> folderListings{0};

TEST(NameLookups, ABatchListsAFolderOnceForNamesInAnotherCase) {
  TempDir dir;
  std::vector<std::string> words{"--batch"};
  for (int i = 0; i < 12; ++i) {
    const std::string song = "song" + std::to_string(i);
    WriteBytes(dir / (song + ".amd"), modules::AmdModuleBuilder(2).bytes());
    WriteBytes(dir / (song + ".tab"), "0, 73\r\n");
    words.push_back(song + ".amd");
  }
  trackconv::SystemCalls calls = HostSystemCalls();
  calls.opendir = [](const char* path) {
    ++folderListings;
    return HostSystemCalls().opendir(path);
  };
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ActiveSystemCalls() = calls;
  for (const int run : {1, 2}) {
    folderListings = 0;
    RecordingConsole console;
    EXPECT_EQ(trackconv::RunBatchInvocation(adconva::kProfile, words, console, 4), 0)
        << console.text();
    EXPECT_NE(console.text().find("12 of 12 songs converted"), std::string::npos) << console.text();
    EXPECT_EQ(folderListings, 1) << "run " << run;
  }
  ActiveSystemCalls() = HostSystemCalls();
  std::filesystem::current_path(home);
}

// The names a run tried for its temporary file (creating it, or naming it once written), and
// how many more of them are taken already.
std::vector<std::string> temporaryNames;
int namesTaken = 0;
bool unnamedFiles = true;  // else the file system has no unnamed files

bool TakenAlready(const char* name) {
  temporaryNames.emplace_back(name);
  if (namesTaken == 0) return false;
  --namesTaken;
  errno = EEXIST;  // another user's file of that name
  return true;
}

trackconv::SystemCalls NamingCalls() {
  trackconv::SystemCalls calls = HostSystemCalls();
  calls.openat = [](int directory, const char* name, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && !unnamedFiles) {
      errno = EOPNOTSUPP;
      return -1;
    }
    if ((flags & O_CREAT) != 0 && TakenAlready(name)) return -1;
    return HostSystemCalls().openat(directory, name, flags, mode);
  };
  calls.linkat = [](int fromDirectory, const char* from, int toDirectory, const char* to,
                    int flags) {
    if (TakenAlready(to)) return -1;
    return HostSystemCalls().linkat(fromDirectory, from, toDirectory, to, flags);
  };
  return calls;
}

// Each draw of the random source gives the bytes 0x10 + draw, 0x11 + draw, ...: foreseeable,
// so that a test can tell the name is made of the drawn bytes and of nothing else.
int numberedDraws = 0;

TEST(TemporaryNames, TheFirstIsForeseenFromTheOutputAndNoOtherUserCanForeseeTheRest) {
  const struct {
    int taken;
    std::string outcome;
    std::size_t tries;
  } cases[] = {
      {0, kCompletes, 1},
      {0, kCompletes, 1},  // a second run tries the same foreseen name first
      {7, kCompletes, 8},  // names taken already only cost a new draw each
      {1000, "Too many files", 100},
  };
  for (const bool unnamed : {true, false}) {
    TempDir dir;
    WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
    WriteBytes(dir / "gm.tab", "0, 73\r\n");
    std::vector<std::string> all;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.taken << (unnamed ? " unnamed" : " named"));
      WriteBytes(dir / "out.prq", kEarlierPrq);  // replaced, so that even an unnamed file is
                                                 // named beside it first
      temporaryNames.clear();
      namesTaken = c.taken;
      unnamedFiles = unnamed;
      ActiveSystemCalls() = NamingCalls();
      const FaultRunOutcome run =
          RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab");
      ActiveSystemCalls() = HostSystemCalls();
      EXPECT_EQ(run.status == 0 ? kCompletes : MessageOf(run), c.outcome);
      ASSERT_EQ(temporaryNames.size(), c.tries);
      EXPECT_EQ(temporaryNames.front(), kOutPrqsForeseenTemporary);
      for (std::size_t i = 1; i < temporaryNames.size(); ++i) {
        const std::string& name = temporaryNames[i];
        EXPECT_TRUE(name.starts_with(".adconv-")) << name;
        EXPECT_NE(name, kOutPrqsForeseenTemporary);
        EXPECT_EQ(std::count(all.begin(), all.end(), name), 0) << name << " drawn twice";
        all.push_back(name);
      }
    }
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"gm.tab", "out.prq", "song.amd"}));
  }
  // A name after the foreseen one is the random source's bytes, each as two hexadecimal digits,
  // and nothing of the process (its number, the time): with the source foreseeable, so is the
  // name.
  TempDir dir;
  WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "gm.tab", "0, 73\r\n");
  WriteBytes(dir / "out.prq", kEarlierPrq);
  temporaryNames.clear();
  namesTaken = 1;
  unnamedFiles = false;
  numberedDraws = 0;
  trackconv::SystemCalls calls = NamingCalls();
  calls.getrandom = [](void* buffer, size_t size, unsigned) -> ssize_t {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<std::uint8_t>(0x10 + numberedDraws + i);
    ++numberedDraws;
    return static_cast<ssize_t>(size);
  };
  ActiveSystemCalls() = calls;
  const FaultRunOutcome run = RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab");
  ActiveSystemCalls() = HostSystemCalls();
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(temporaryNames,
            (std::vector<std::string>{kOutPrqsForeseenTemporary, ".adconv-101112131415.tmp"}));
}

// The random source made foreseeable: draw k fills every byte with k.
int draws = 0;

TEST(TemporaryNames, AFileOrLinkAtTheDrawnNameIsNeitherWrittenNorFollowed) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TempDir dir;
    WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
    WriteBytes(dir / "gm.tab", "0, 73\r\n");
    WriteBytes(dir / "out.prq", kEarlierPrq);
    WriteBytes(dir / "victim", "the victim's file");
    // Where the temporary file would go first and after the first draw: a file (not marked as
    // the program's, so not removed either) and a link.
    WriteBytes(dir / kOutPrqsForeseenTemporary, "planted");
    ASSERT_EQ(symlink("victim", (dir / ".adconv-000000000000.tmp").c_str()), 0);
    draws = 0;
    unnamedFiles = unnamed;
    temporaryNames.clear();
    namesTaken = 0;
    trackconv::SystemCalls calls = NamingCalls();
    calls.linkat = HostSystemCalls().linkat;
    calls.getrandom = [](void* buffer, size_t size, unsigned) -> ssize_t {
      std::memset(buffer, draws++, size);
      return static_cast<ssize_t>(size);
    };
    ActiveSystemCalls() = calls;
    const FaultRunOutcome run = RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab");
    ActiveSystemCalls() = HostSystemCalls();
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(ReadBytes(dir / kOutPrqsForeseenTemporary), "planted");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".adconv-000000000000.tmp"));
    EXPECT_EQ(ReadBytes(dir / "victim"), "the victim's file");
    EXPECT_EQ(ReadBytes(dir / "out.prq").size(), 61785u);
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{".adconv-000000000000.tmp", kOutPrqsForeseenTemporary,
                                        "gm.tab", "out.prq", "song.amd", "victim"}));
  }
}

}  // namespace
