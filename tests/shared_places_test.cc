// Saving where other users and programs reach too: links in shared directories, files another
// program has locked, access lists and user attributes, set-ID bits of an ordinary user's file,
// letter case beside links that name nothing. POSIX only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/module_builder.h"
#include "tests/test_support.h"

namespace {

using testing_support::AdconvaPath;
using testing_support::HasReport;
using testing_support::kEarlierPrq;
using testing_support::kPrqMark;
using testing_support::ListDirectory;
using testing_support::ReadBytes;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteBytes;

constexpr std::size_t kPrqBytes = 61785;
constexpr uid_t kAnotherUser = 23456;  // owns nothing else on the machine

// A directory with a song, a table and a copy of the program that any user may run.
struct Setting {
  TempDir dir;
  std::string program = dir / "adconva";
  Setting() {
    WriteBytes(dir / "SONG.AMD", modules::AmdModuleBuilder(2).bytes());
    WriteBytes(dir / "T.TAB", "1, 2\r\n");
    std::filesystem::copy_file(AdconvaPath(), program);
    chmod(program.c_str(), 0755);
  }
  RunResult Convert(const std::string& output, std::optional<unsigned> asUser = {}) const {
    RunOptions options;
    options.workingDirectory = dir.path();
    options.asUser = asUser;
    return RunProgram(program, {"SONG.AMD", output, "T.TAB"}, options);
  }
};

TEST(SharedDirectories, ALinkIsFollowedOnlyWhereTheKernelWouldFollowIt) {
  const std::optional<unsigned> user = testing_support::UnprivilegedUser();
  if (!user) GTEST_SKIP() << "needs root to hand links to other users";
  const struct {
    const char* label;
    mode_t directoryMode;
    uid_t linkOwner;
    bool followed;
    bool linkToTheDirectory = false;  // SHARE/SONGS -> dir, the output SHARE/SONGS/YOURS.PRQ
  } cases[] = {
      // In a sticky directory that everyone may write, only the user's own links and those of
      // the directory's owner (root here) are followed, whatever the system's setting, also
      // where the link stands for a directory of the path.
      {"another user's link in /tmp-like", 01777, kAnotherUser, false},
      {"own link in /tmp-like", 01777, *user, true},
      {"directory owner's link in /tmp-like", 01777, 0, true},
      {"another user's link, not sticky", 0777, kAnotherUser, true},
      {"another user's link, sticky but not for all", 01775, kAnotherUser, true},
      {"another user's directory link in /tmp-like", 01777, kAnotherUser, false, true},
      {"own directory link in /tmp-like", 01777, *user, true, true},
  };
  for (const auto& c : cases) {
    const Setting setting;
    const TempDir& dir = setting.dir;
    WriteBytes(dir / "YOURS.PRQ", kEarlierPrq);
    ASSERT_EQ(chown((dir / "YOURS.PRQ").c_str(), *user, 65534), 0);
    std::filesystem::create_directory(dir / "SHARE");
    ASSERT_EQ(chmod((dir / "SHARE").c_str(), c.directoryMode), 0);
    if ((c.directoryMode & S_IWOTH) == 0) {
      ASSERT_EQ(chown((dir / "SHARE").c_str(), 0, 65534), 0);  // the user writes through the group
    }
    const std::string link = dir / (c.linkToTheDirectory ? "SHARE/SONGS" : "SHARE/OUT.PRQ");
    ASSERT_EQ(symlink(c.linkToTheDirectory ? dir.path().c_str() : (dir / "YOURS.PRQ").c_str(),
                      link.c_str()),
              0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, 65534), 0);

    const RunResult run =
        setting.Convert(c.linkToTheDirectory ? "SHARE/SONGS/YOURS.PRQ" : "SHARE/OUT.PRQ", user);
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.label;
    if (c.followed) {
      EXPECT_EQ(run.exitStatus, 0) << c.label << run.output;
      EXPECT_EQ(ReadBytes(dir / "YOURS.PRQ").size(), kPrqBytes) << c.label;
    } else {
      EXPECT_EQ(run.exitStatus, 75) << c.label << run.output;
      EXPECT_TRUE(HasReport(run.output, "Path/File access error", "ADCONVA")) << run.output;
      EXPECT_EQ(ReadBytes(dir / "YOURS.PRQ"), kEarlierPrq) << c.label;
    }
    EXPECT_EQ(ListDirectory(dir / "SHARE"),
              std::vector<std::string>{c.linkToTheDirectory ? "SONGS" : "OUT.PRQ"})
        << c.label;
  }
}

// Holds a lock of one kind on the file while it lives.
class HeldLock {
 public:
  HeldLock(const std::string& path, const char* kind) : fd_(open(path.c_str(), O_RDWR)) {
    const std::string_view how = kind;
    if (how == "flock") {
      ok_ = flock(fd_, LOCK_EX) == 0;
      return;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 4;  // a few bytes in the middle: any part counts
    lock.l_len = 3;
    ok_ = fcntl(fd_, how == "posix" ? F_SETLK : F_OFD_SETLK, &lock) == 0;
  }
  ~HeldLock() { close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

TEST(SharedDirectories, AnotherUsersFileInThemIsRefusedAndKept) {
  // As the kernel's protected_regular refuses opening it to write: in a sticky directory that
  // everyone may write, a file of another user who does not own the directory, even for root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
  const struct {
    const char* label;
    mode_t directoryMode;
    uid_t directoryOwner;
    uid_t fileOwner;
    int status;
  } cases[] = {
      {"another user's file in /tmp-like", 01777, 0, kAnotherUser, 70},
      {"own file in /tmp-like", 01777, 0, 0, 0},
      {"the directory owner's file in it", 01777, kAnotherUser, kAnotherUser, 0},
      {"another user's file, not sticky", 0777, 0, kAnotherUser, 0},
      {"another user's file, sticky but not for all", 01775, 0, kAnotherUser, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Setting setting;
    ASSERT_EQ(chown(setting.dir.path().c_str(), c.directoryOwner, 0), 0);
    ASSERT_EQ(chmod(setting.dir.path().c_str(), c.directoryMode), 0);
    WriteBytes(setting.dir / "THEIRS.PRQ", testing_support::kEarlierPrq);
    ASSERT_EQ(chown((setting.dir / "THEIRS.PRQ").c_str(), c.fileOwner, 0), 0);
    const RunResult run = setting.Convert("THEIRS.PRQ");
    EXPECT_EQ(run.exitStatus, c.status) << run.output;
    if (c.status != 0) {
      EXPECT_EQ(ReadBytes(setting.dir / "THEIRS.PRQ"), testing_support::kEarlierPrq);
      EXPECT_TRUE(testing_support::HasReport(run.output, "Permission denied", "ADCONVA"));
    } else {
      EXPECT_EQ(ReadBytes(setting.dir / "THEIRS.PRQ").size(), kPrqBytes);
    }
  }
}

TEST(LockedFiles, AFileAnotherProgramHasLockedIsRefusedAndKept) {
  for (const char* kind : {"flock", "posix", "ofd"}) {
    const Setting setting;
    const TempDir& dir = setting.dir;
    WriteBytes(dir / "OUT.PRQ", kEarlierPrq);
    const HeldLock lock(dir / "OUT.PRQ", kind);
    ASSERT_TRUE(lock.ok()) << kind;
    const RunResult run = setting.Convert("OUT.PRQ");
    EXPECT_EQ(run.exitStatus, 70) << kind << run.output;
    EXPECT_TRUE(HasReport(run.output, "Permission denied", "ADCONVA")) << run.output;
    EXPECT_EQ(ReadBytes(dir / "OUT.PRQ"), kEarlierPrq) << kind;
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"OUT.PRQ", "SONG.AMD", "T.TAB", "adconva"}));
  }
}

std::string Attribute(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return "<none>";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

TEST(LockedFiles, ABatchLineNamesTheLockedFileAsItStandsOnDisk) {
  // Kept ("Permission denied") under the name it has on disk, as the line of a song done would
  // name it: S.PRQ, not the s.prq the song's name gives.
  const Setting setting;
  const TempDir& dir = setting.dir;
  std::filesystem::rename(dir / "SONG.AMD", dir / "s.amd");
  std::filesystem::rename(dir / "T.TAB", dir / "S.TAB");
  WriteBytes(dir / "S.PRQ", kEarlierPrq);
  const int holder = open((dir / "S.PRQ").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  RunOptions options;
  options.workingDirectory = dir.path();
  const RunResult run = RunProgram(setting.program, {"--batch", "--force", "s.amd"}, options);
  close(holder);
  EXPECT_EQ(run.exitStatus, 70);
  EXPECT_NE(run.output.find("\r\ns.amd: S.PRQ: Permission denied (70)\r\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadBytes(dir / "S.PRQ"), kEarlierPrq);
}

TEST(AccessLists, AReplacedFileKeepsItsAccessListAndUserAttributes) {
  const Setting setting;
  const std::string out = setting.dir / "OUT.PRQ";
  WriteBytes(out, kEarlierPrq);
  // Named users with other rights than the group's: a mask folded into the group bits would
  // give one more and the other less.
  if (std::system(("setfacl -m u:nobody:rw,u:23456:-,g::r,m::rw " + out).c_str()) != 0 ||
      setxattr(out.c_str(), "user.comment", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no access lists or user attributes";
  }
  const std::string acl = Attribute(out, "system.posix_acl_access");
  struct stat before {};
  ASSERT_EQ(stat(out.c_str(), &before), 0);

  const RunResult run = setting.Convert("OUT.PRQ");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ReadBytes(out).size(), kPrqBytes);
  EXPECT_EQ(Attribute(out, "system.posix_acl_access"), acl);
  EXPECT_EQ(Attribute(out, "user.comment"), "kept");
  struct stat after {};
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

TEST(AccessLists, AnOrdinaryUsersReplaceKeepsTheListWhereTheGroupCannotStay) {
  // The user's own file in a group the user is not in: the new file gets the user's group,
  // so the group bits of the mode are narrowed, and so is the access list's owning-group
  // entry, to no more than everyone has; the rest of the list, mask and named user included,
  // is the earlier one's.
  const std::optional<unsigned> user = testing_support::UnprivilegedUser();
  if (!user) GTEST_SKIP() << "needs root to act as an ordinary user";
  const Setting setting;
  const std::string out = setting.dir / "OURS.PRQ";
  WriteBytes(out, kEarlierPrq);
  ASSERT_EQ(chown(out.c_str(), *user, 0), 0);
  ASSERT_EQ(chmod(out.c_str(), 0660), 0);
  if (std::system(("setfacl -m u:23456:rw " + out).c_str()) != 0) {
    GTEST_SKIP() << "this file system keeps no access lists";
  }
  const RunResult run = setting.Convert("OURS.PRQ", user);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  FILE* listing = popen(("getfacl -c -n -E '" + out + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(listing, nullptr);
  std::string entries;
  char line[256];
  while (fgets(line, sizeof line, listing) != nullptr) entries += line;
  pclose(listing);
  EXPECT_EQ(entries, "user::rw-\nuser:23456:rw-\ngroup::---\nmask::rw-\nother::---\n\n");
}

TEST(AccessLists, AFileWithoutAListGetsNoneFromTheDirectory) {
  const Setting setting;
  const std::string share = setting.dir / "SHARE";
  std::filesystem::create_directory(share);
  WriteBytes(share + "/OUT.PRQ", kEarlierPrq);
  ASSERT_EQ(chmod((share + "/OUT.PRQ").c_str(), 0660), 0);
  // A user the directory's default list names would gain write access to the replaced file.
  if (std::system(("setfacl -d -m u:nobody:rw " + share).c_str()) != 0) {
    GTEST_SKIP() << "this file system keeps no access lists";
  }
  for (const char* name : {"SHARE/OUT.PRQ", "SHARE/NEW.PRQ"}) {
    const RunResult run = setting.Convert(name);
    ASSERT_EQ(run.exitStatus, 0) << name << run.output;
  }
  EXPECT_EQ(Attribute(share + "/OUT.PRQ", "system.posix_acl_access"), "<none>");
  struct stat status {};
  ASSERT_EQ(stat((share + "/OUT.PRQ").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0660u);
  // A new file gets the directory's default, as any new file does.
  EXPECT_NE(Attribute(share + "/NEW.PRQ", "system.posix_acl_access"), "<none>");
}

TEST(SetIdBits, AnOrdinaryUserKeepsThemOnTheirOwnFile) {
  const std::optional<unsigned> user = testing_support::UnprivilegedUser();
  if (!user) GTEST_SKIP() << "needs root to act as an ordinary user";
  const Setting setting;
  const std::string out = setting.dir / "MINE.PRQ";
  WriteBytes(out, kEarlierPrq);
  ASSERT_EQ(chown(out.c_str(), *user, 65534), 0);  // the user's own file, in the user's group
  ASSERT_EQ(chmod(out.c_str(), 06755), 0);
  const RunResult run = setting.Convert("MINE.PRQ", user);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  struct stat status {};
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 06755u);
  EXPECT_EQ(status.st_uid, *user);
  EXPECT_EQ(ReadBytes(out).size(), kPrqBytes);
}

TEST(SharedDirectories, ALinkThatNamesNothingIsReplacedWhereItStands) {
  // Another user plants links in a folder everyone may write, each into the victim's private
  // folder, which exists: every output the victim writes there takes the link's own place, and
  // nothing is made in the private folder.
  const std::optional<unsigned> user = testing_support::UnprivilegedUser();
  if (!user) GTEST_SKIP() << "needs root to hand links to other users";
  const Setting setting;
  const TempDir& dir = setting.dir;
  const std::string share = dir / "SHARE";
  const std::string hidden = dir / "PRIVATE";
  std::filesystem::create_directory(share);
  std::filesystem::create_directory(hidden);
  chmod(share.c_str(), 0777);
  ASSERT_EQ(chown(hidden.c_str(), *user, *user), 0);
  chmod(hidden.c_str(), 0700);
  std::filesystem::copy_file(dir / "SONG.AMD", share + "/SONG.AMD");
  std::filesystem::copy_file(dir / "T.TAB", share + "/T.TAB");
  const struct {
    std::vector<std::string> words;
    std::string output;
  } cases[] = {
      {{"SONG.AMD", "OUT.PRQ", "T.TAB"}, "OUT.PRQ"},
      {{"--midi", "SONG.AMD", "OUT.MID", "T.TAB"}, "OUT.MID"},
      {{"--make-table", "SONG.AMD", "NEW.TAB"}, "NEW.TAB"},
      {{"--batch", "--force", "--table", "T.TAB", "SONG.AMD"}, "SONG.PRQ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string link = share + "/" + c.output;
    ASSERT_EQ(symlink((hidden + "/" + c.output).c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), kAnotherUser, kAnotherUser), 0);
    RunOptions options;
    options.workingDirectory = share;
    options.asUser = *user;
    const RunResult run = RunProgram(setting.program, c.words, options);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_regular_file(link));
    EXPECT_EQ(ListDirectory(hidden), std::vector<std::string>{});
  }
}

TEST(LetterCase, LinksThatNameNothing) {
  const Setting setting;
  const TempDir& dir = setting.dir;
  // The output's entry found whatever its case is the one replaced, a dangling link included.
  std::filesystem::create_directory(dir / "o");
  ASSERT_EQ(symlink("nowhere/x", (dir / "o/song.prq").c_str()), 0);
  RunResult run = setting.Convert("o/song.prq");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ListDirectory(dir / "o"), std::vector<std::string>{"song.prq"});
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "o/song.prq"));
  EXPECT_EQ(ReadBytes(dir / "o/song.prq").size(), kPrqBytes);

  // An input: a dangling link first in byte order does not hide the file that is there.
  std::filesystem::rename(dir / "SONG.AMD", dir / "song.amd");
  ASSERT_EQ(symlink("gone.amd", (dir / "Song.AMD").c_str()), 0);
  run = setting.Convert("NEW.PRQ");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ReadBytes(dir / "NEW.PRQ").size(), kPrqBytes);
}

}  // namespace
