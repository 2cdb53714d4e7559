// Makes each Windows file call of a conversion fail in turn, once per run, with each of a list
// of Win32 error codes, and checks that every run ends as this file's own table says and loses
// nothing.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "adconva/amd_import.h"
#include "tests/fault_schedule.h"
#include "tests/module_builder.h"
#include "tests/test_support.h"
#include "trackconv/driver.h"
#include "trackconv/process.h"
#include "trackconv/system_calls_win32.h"

namespace {

using testing_support::ExpectFailureLostNothing;
using testing_support::FaultRunOutcome;
using testing_support::kCompletes;
using testing_support::kEarlierPrq;
using testing_support::kPrqMark;
using testing_support::ListDirectory;
using testing_support::PathOf;
using testing_support::ReadBytes;
using testing_support::RunInside;
using testing_support::TempDir;
using testing_support::WriteBytes;
using trackconv::ActiveSystemCalls;
using trackconv::HostSystemCalls;

// In place of an error code: the write takes half of what it was given, or nothing at all.
constexpr DWORD kShortWrite = 0xFFFF0001;
constexpr DWORD kNoProgress = 0xFFFF0002;

testing_support::FaultSchedule fault;
HANDLE temporaryFile = INVALID_HANDLE_VALUE;  // the handle of the file made to take the name

// True when this call is the one to fail; the thread's last error is set for it.
bool Strike(const char* name) {
  if (!fault.Strike(name)) return false;
  SetLastError(static_cast<DWORD>(fault.error));
  return true;
}

const trackconv::SystemCalls kFaultyCalls{
    .createFile = [](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE model) -> HANDLE {
      if (Strike("CreateFile")) return INVALID_HANDLE_VALUE;
      const HANDLE file =
          HostSystemCalls().createFile(name, access, share, security, disposition, flags, model);
      if (disposition == CREATE_NEW) temporaryFile = file;
      return file;
    },
    .readFile = [](HANDLE file, LPVOID buffer, DWORD count, LPDWORD done,
                   LPOVERLAPPED overlapped) -> BOOL {
      if (Strike("ReadFile")) return FALSE;
      return HostSystemCalls().readFile(file, buffer, count, done, overlapped);
    },
    .writeFile = [](HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done,
                    LPOVERLAPPED overlapped) -> BOOL {
      if (!Strike("WriteFile"))
        return HostSystemCalls().writeFile(file, buffer, count, done, overlapped);
      if (fault.error == kNoProgress) {
        *done = 0;
        return TRUE;
      }
      if (fault.error != kShortWrite) return FALSE;
      return HostSystemCalls().writeFile(file, buffer, count / 2, done, overlapped);
    },
    .closeHandle = [](HANDLE file) -> BOOL {
      const BOOL closed = HostSystemCalls().closeHandle(file);  // gone either way
      const bool newFile = file == temporaryFile;
      if (newFile) temporaryFile = INVALID_HANDLE_VALUE;  // the value may come again
      return Strike(newFile ? "CloseHandle of the new file" : "CloseHandle") ? FALSE : closed;
    },
    .getFileAttributesEx = [](LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID into) -> BOOL {
      if (Strike("GetFileAttributesEx")) return FALSE;
      return HostSystemCalls().getFileAttributesEx(name, level, into);
    },
    .replaceFile = [](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                      LPVOID exclude, LPVOID reserved) -> BOOL {
      if (Strike("ReplaceFile")) return FALSE;
      return HostSystemCalls().replaceFile(replaced, replacement, backup, flags, exclude, reserved);
    },
    .moveFileEx = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
      if (Strike("MoveFileEx")) return FALSE;
      return HostSystemCalls().moveFileEx(from, to, flags);
    },
    .deleteFile = [](LPCWSTR name) -> BOOL {
      if (Strike("DeleteFile")) return FALSE;
      return HostSystemCalls().deleteFile(name);
    },
    .getDriveType = [](LPCWSTR root) -> UINT {
      if (Strike("GetDriveType")) return DRIVE_NO_ROOT_DIR;
      return HostSystemCalls().getDriveType(root);
    },
    .findFirstFile = [](LPCWSTR name, LPWIN32_FIND_DATAW found) -> HANDLE {
      if (Strike("FindFirstFile")) return INVALID_HANDLE_VALUE;
      return HostSystemCalls().findFirstFile(name, found);
    },
    .findClose = [](HANDLE search) -> BOOL {
      const BOOL closed = HostSystemCalls().findClose(search);
      return Strike("FindClose") ? FALSE : closed;
    },
    .getFileType = [](HANDLE file) -> DWORD {
      if (Strike("GetFileType")) return FILE_TYPE_UNKNOWN;
      return HostSystemCalls().getFileType(file);
    },
    .getFileInformationByHandle = [](HANDLE file, LPBY_HANDLE_FILE_INFORMATION into) -> BOOL {
      if (Strike("GetFileInformationByHandle")) return FALSE;
      return HostSystemCalls().getFileInformationByHandle(file, into);
    },
    .lockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                     LPOVERLAPPED where) -> BOOL {
      if (Strike("LockFileEx")) return FALSE;
      return HostSystemCalls().lockFileEx(file, flags, reserved, low, high, where);
    },
    .unlockFileEx = [](HANDLE file, DWORD reserved, DWORD low, DWORD high,
                       LPOVERLAPPED where) -> BOOL {
      const BOOL unlocked = HostSystemCalls().unlockFileEx(file, reserved, low, high, where);
      return Strike("UnlockFileEx") ? FALSE : unlocked;
    },
    .flushFileBuffers = [](HANDLE file) -> BOOL {
      if (Strike("FlushFileBuffers")) return FALSE;
      return HostSystemCalls().flushFileBuffers(file);
    },
};

// What a user must see, written out here rather than taken from the program's own mapping.
std::set<std::string> OutcomesExpectedFor(const std::string& call, DWORD error) {
  if (error == kShortWrite) return {kCompletes};
  if (error == kNoProgress) return {"Disk full"};
  static const std::map<DWORD, std::string> kMessages = {
      {ERROR_ACCESS_DENIED, "Path/File access error"},
      {ERROR_SHARING_VIOLATION, "Permission denied"},
      {ERROR_DISK_FULL, "Disk full"},
      {ERROR_NOT_READY, "Disk not ready"},
      {ERROR_INVALID_NAME, "Bad file name"},
      {ERROR_GEN_FAILURE, "Device I/O error"},
  };
  std::set<std::string> outcomes = {kMessages.at(error)};
  // A handle closed on the way out fails quietly, but not the new file's before it takes the
  // name: its data may not all be written; the stored name of an existing file is only asked
  // for its letter case.
  if (call == "CloseHandle") outcomes.insert(kCompletes);
  if (call == "FindFirstFile" || call == "FindClose") return {kCompletes};
  if (call == "UnlockFileEx") return {kCompletes};  // the handle's lock goes when it closes
  return outcomes;
}

// One run with the call numbered `failAt` failing with `error`; -1 is a clean run.
FaultRunOutcome RunOnce(const TempDir& dir, int failAt, DWORD error) {
  fault = testing_support::FaultSchedule{};
  temporaryFile = INVALID_HANDLE_VALUE;
  fault.failAt = failAt;
  fault.error = error;
  ActiveSystemCalls() = kFaultyCalls;
  const FaultRunOutcome outcome =
      RunInside(dir.path(), adconva::kProfile, "song.amd out.prq gm.tab");
  ActiveSystemCalls() = HostSystemCalls();
  return outcome;
}

TEST(FaultInjection, EveryFailingWindowsCallIsReportedAndLosesNothing) {
  modules::AmdModuleBuilder amd(2);
  amd.SetCell(0, 0, 0, {4, 4, 1, 0, 0});
  const DWORD errors[] = {
      ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL, ERROR_NOT_READY,
      ERROR_INVALID_NAME,  ERROR_GEN_FAILURE,       kShortWrite,     kNoProgress};
  const std::string earlier = kEarlierPrq;
  for (const bool earlierOutput : {true, false}) {
    TempDir dir;
    WriteBytes(dir / "song.amd", amd.bytes());
    WriteBytes(dir / "gm.tab", "0, 73\r\n");
    const auto reset = [&] {
      std::filesystem::remove(PathOf(dir / "OUT.PRQ"));
      if (earlierOutput) WriteBytes(dir / "out.prq", earlier);
    };
    reset();
    const std::vector<std::string> before = ListDirectory(dir.path());
    const FaultRunOutcome clean = RunOnce(dir, -1, 0);
    ASSERT_EQ(clean.status, 0) << clean.text;
    const std::string goodPrq = ReadBytes(dir / "out.prq");
    ASSERT_EQ(goodPrq.size(), 61785u);
    const std::vector<std::string> cleanCalls = fault.callNames;

    for (int at = 0; at < static_cast<int>(cleanCalls.size()); ++at) {
      for (const DWORD error : errors) {
        if ((error == kShortWrite || error == kNoProgress) && cleanCalls[at] != "WriteFile")
          continue;
        reset();
        const FaultRunOutcome run = RunOnce(dir, at, error);
        const std::string where =
            cleanCalls[at] + " #" + std::to_string(at) + " error " + std::to_string(error);
        EXPECT_EQ(fault.failedCall, cleanCalls[at]) << where;
        const std::set<std::string> expected = OutcomesExpectedFor(cleanCalls[at], error);
        if (run.status == 0) {
          EXPECT_TRUE(expected.count(kCompletes)) << where << " completed";
          EXPECT_EQ(ReadBytes(dir / "out.prq"), goodPrq) << where;
          continue;
        }
        ExpectFailureLostNothing(run, expected, adconva::kProfile, dir.path(), before, "out.prq",
                                 earlierOutput ? std::optional<std::string>(earlier) : std::nullopt,
                                 where);
      }
    }
  }
}

// What only a chosen call shows, recorded as the calls go by.
struct Seen {
  std::vector<std::wstring> created;  // names made with CREATE_NEW: the temporary files
  std::vector<DWORD> moveFlags;
  std::vector<std::string> steps;  // "flush", "move", "replace", in the order they came
  int locks = 0;
  int unlocks = 0;
  int existsLeft = 0;        // temporary names still to be refused as taken
  bool brokenPipes = false;  // the read after one that found all there was finds the writer gone
  HANDLE lastRead = INVALID_HANDLE_VALUE;
};
Seen seen;

trackconv::SystemCalls WatchingCalls() {
  trackconv::SystemCalls calls = HostSystemCalls();
  calls.createFile = [](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                        DWORD disposition, DWORD flags, HANDLE model) -> HANDLE {
    if (disposition == CREATE_NEW) {
      seen.created.emplace_back(name);
      if (seen.existsLeft > 0) {
        --seen.existsLeft;
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
    }
    return HostSystemCalls().createFile(name, access, share, security, disposition, flags, model);
  };
  calls.readFile = [](HANDLE file, LPVOID buffer, DWORD count, LPDWORD done,
                      LPOVERLAPPED overlapped) -> BOOL {
    if (seen.brokenPipes && file == seen.lastRead) {
      seen.lastRead = INVALID_HANDLE_VALUE;
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    const BOOL read = HostSystemCalls().readFile(file, buffer, count, done, overlapped);
    if (read && *done < count) seen.lastRead = file;  // all there was: the writer is done
    return read;
  };
  calls.moveFileEx = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
    seen.moveFlags.push_back(flags);
    seen.steps.emplace_back("move");
    return HostSystemCalls().moveFileEx(from, to, flags);
  };
  calls.replaceFile = [](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                         LPVOID exclude, LPVOID reserved) -> BOOL {
    seen.steps.emplace_back("replace");
    return HostSystemCalls().replaceFile(replaced, replacement, backup, flags, exclude, reserved);
  };
  calls.flushFileBuffers = [](HANDLE file) -> BOOL {
    seen.steps.emplace_back("flush");
    return HostSystemCalls().flushFileBuffers(file);
  };
  calls.lockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                        LPOVERLAPPED where) -> BOOL {
    const BOOL locked = HostSystemCalls().lockFileEx(file, flags, reserved, low, high, where);
    if (locked) ++seen.locks;
    return locked;
  };
  calls.unlockFileEx = [](HANDLE file, DWORD reserved, DWORD low, DWORD high,
                          LPOVERLAPPED where) -> BOOL {
    ++seen.unlocks;
    return HostSystemCalls().unlockFileEx(file, reserved, low, high, where);
  };
  return calls;
}

FaultRunOutcome RunWatched(const TempDir& dir, const char* tail) {
  ActiveSystemCalls() = WatchingCalls();
  const FaultRunOutcome outcome = RunInside(dir.path(), adconva::kProfile, tail);
  ActiveSystemCalls() = HostSystemCalls();
  return outcome;
}

// Called at every flush of the save.
std::function<void()> duringTheFlush = [] {};

TEST(WindowsSeam, FilesAppearingDuringTheSaveAreJudgedBeforeAnythingIsReplaced) {
  testing_support::CheckFilesAppearingDuringTheSave([](const std::string& directory,
                                                       const std::function<void()>& atFlush) {
    duringTheFlush = atFlush;
    trackconv::SystemCalls calls = HostSystemCalls();
    calls.flushFileBuffers = [](HANDLE file) -> BOOL {
      duringTheFlush();
      return HostSystemCalls().flushFileBuffers(file);
    };
    ActiveSystemCalls() = calls;
    const FaultRunOutcome run = RunInside(directory, adconva::kProfile, "song.amd out.prq gm.tab");
    ActiveSystemCalls() = HostSystemCalls();
    duringTheFlush = [] {};
    return run;
  });
}

TEST(WindowsSeam, WhatOnlyAChosenCallShows) {
  TempDir dir;
  WriteBytes(dir / "song.amd", modules::AmdModuleBuilder(1).bytes());
  WriteBytes(dir / "gm.tab", "0, 73\r\n");

  // A new file: made beside the output, under a name of its own, moved with write-through.
  seen = Seen{};
  seen.existsLeft = 1;  // a name taken already only costs a new draw
  FaultRunOutcome run = RunWatched(dir, "song.amd new.prq gm.tab");
  EXPECT_EQ(run.status, 0) << run.text;
  ASSERT_EQ(seen.created.size(), 2u);
  EXPECT_NE(seen.created[0], seen.created[1]);
  for (const std::wstring& name : seen.created) {
    EXPECT_NE(name.find(L"\\.adconv-"), std::wstring::npos);
    EXPECT_TRUE(name.substr(0, name.find(L"\\.adconv-")).ends_with(PathOf(dir.path()).wstring()))
        << PathOf(dir.path());
  }
  ASSERT_EQ(seen.moveFlags.size(), 1u);
  EXPECT_NE(seen.moveFlags[0] & MOVEFILE_WRITE_THROUGH, 0u);
  // The data on the disk before the file takes the name.
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"flush", "move"}));

  // An earlier file: its lock probe is let go again.
  WriteBytes(dir / "new.prq", kEarlierPrq);
  seen = Seen{};
  run = RunWatched(dir, "song.amd new.prq gm.tab");
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"flush", "replace"}));
  EXPECT_EQ(seen.locks, 1);
  EXPECT_EQ(seen.unlocks, seen.locks);

  // A pipe whose writer has gone reads as the end.
  seen = Seen{};
  seen.brokenPipes = true;
  run = RunWatched(dir, "song.amd other.prq gm.tab");
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"NEW.PRQ", "OTHER.PRQ", "gm.tab", "song.amd"}));

  // A file marked read-only is refused, also where the system would let it be opened for
  // writing (as Wine does not): the mark itself is checked.
  seen = Seen{};
  trackconv::SystemCalls marked = WatchingCalls();
  marked.getFileInformationByHandle = [](HANDLE file, LPBY_HANDLE_FILE_INFORMATION into) -> BOOL {
    const BOOL got = HostSystemCalls().getFileInformationByHandle(file, into);
    into->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    return got;
  };
  ActiveSystemCalls() = marked;
  run = RunInside(dir.path(), adconva::kProfile, "song.amd new.prq gm.tab");
  ActiveSystemCalls() = HostSystemCalls();
  EXPECT_EQ(run.status, trackconv::kPathFileAccessError) << run.text;
  EXPECT_EQ(ReadBytes(dir / "new.prq").size(), 61785u);  // the song of the run before, kept

  // A drive without its medium is a report, never a dialog that stops a script.
  trackconv::PrepareProcess();
  EXPECT_NE(GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
}

}  // namespace
