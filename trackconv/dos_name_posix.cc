// The POSIX side of name lookup: a file system that tells letter case apart, searched so that
// each part of a DOS name finds its entry whatever its case.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trackconv/dos_name.h"
#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"
#include "trackconv/system_calls_posix.h"
#include "trackconv/text.h"

namespace trackconv {

const bool kDriveLettersNameDrives = false;

bool IsTooLongForTheHost(std::string_view name) { return name.size() > 4095; }

std::string_view NameTheHostOpens(std::string_view name) { return name; }

namespace {

std::string JoinPath(const std::string& directory, std::string_view entry) {
  if (directory.empty()) return std::string(entry);
  std::string joined = directory;
  if (joined.back() != '/') joined += '/';
  joined += entry;
  return joined;
}

struct FoundEntry {
  std::string path;
  struct stat status {};
};

HostPath Found(std::string path, const struct stat& status) {
  HostPath result;
  result.path = std::move(path);
  result.exists = true;
  result.isDirectory = S_ISDIR(status.st_mode);
  result.isRegularFile = S_ISREG(status.st_mode);
  return result;
}

// Whether the entry can stand for the name: for reading, it must lead to a file (a link that
// names nothing does not); for writing, any entry does. Fills `status` from the file it leads
// to where there is one.
bool IsOfUse(const std::string& path, NameUse use, struct stat& status, const SourcePlace& where) {
  SystemCalls& sys = ActiveSystemCalls();
  if (sys.stat(path.c_str(), &status) == 0) return true;
  if (errno != ENOENT) RaiseFileError(errno, FileStep::kOpen, where);
  if (use == NameUse::kReading) return false;
  if (sys.fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOENT) RaiseFileError(errno, FileStep::kOpen, where);
  return false;
}

// The entries of a directory whose names match `upper` ignoring letter case, in byte order.
// Each directory is listed once in a run, the first time a name in another case is looked up in
// it: a run names its module, output and table in one folder more often than not, and a batch
// whose songs' tables are named in another case than "TAB" would list the folder again for each
// song, at a cost that grows with the folder. A single run scans its listing for the one name;
// a batch, which looks up many names there, sorts it once and searches it. A name found is
// still checked to be of use; one made meanwhile in a case other than the one asked for is not
// seen. A directory that may be searched but not listed has no entries to list: only exact
// names are found there.
struct FolderListing {
  std::vector<std::pair<std::string, std::string>> entries;  // upper-cased, as stored
  bool sorted = false;
};
std::mutex listingsMutex;
bool keepSorted = false;
std::map<std::string, std::shared_ptr<const FolderListing>> listings;

std::shared_ptr<const FolderListing> ListFolder(const std::string& directory, bool sorted,
                                                const SourcePlace& where) {
  auto listing = std::make_shared<FolderListing>();
  SystemCalls& sys = ActiveSystemCalls();
  DIR* folder = sys.opendir(directory.empty() ? "." : directory.c_str());
  if (folder == nullptr) {
    if (errno != EACCES) RaiseFileError(errno, FileStep::kOpen, where);
    return listing;
  }
  for (;;) {
    errno = 0;
    const dirent* item = sys.readdir(folder);
    if (item == nullptr) break;
    listing->entries.emplace_back(AsciiUpperCase(item->d_name), item->d_name);
  }
  const int listingError = errno;
  sys.closedir(folder);
  if (listingError != 0) RaiseFileError(listingError, FileStep::kOpen, where);
  if (sorted) std::sort(listing->entries.begin(), listing->entries.end());
  listing->sorted = sorted;
  return listing;
}

std::vector<std::string> MatchesIgnoringCase(const std::string& directory, const std::string& upper,
                                             const SourcePlace& where) {
  std::shared_ptr<const FolderListing> listing;
  {
    const std::lock_guard lock(listingsMutex);
    auto known = listings.find(directory);
    if (known == listings.end()) {
      known = listings.emplace(directory, ListFolder(directory, keepSorted, where)).first;
    }
    listing = known->second;
  }
  std::vector<std::string> matches;
  const auto& entries = listing->entries;
  if (listing->sorted) {
    for (auto match = std::lower_bound(entries.begin(), entries.end(),
                                       std::pair<std::string, std::string>(upper, ""));
         match != entries.end() && match->first == upper; ++match) {
      matches.push_back(match->second);
    }
    return matches;
  }
  for (const auto& [entryUpper, name] : entries) {
    if (entryUpper == upper) matches.push_back(name);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

// The first entry of the directory, in byte order, whose name matches ignoring letter case and
// that is of use.
std::optional<FoundEntry> FindEntryIgnoringCase(const std::string& directory,
                                                std::string_view entry, NameUse use,
                                                const SourcePlace& where) {
  for (const std::string& name : MatchesIgnoringCase(directory, AsciiUpperCase(entry), where)) {
    FoundEntry found{JoinPath(directory, name)};
    if (IsOfUse(found.path, use, found.status, where)) return found;
  }
  return std::nullopt;
}

// Looks up one path component inside `directory`; nullopt when no entry matches.
std::optional<FoundEntry> FindEntry(const std::string& directory, std::string_view entry,
                                    NameUse use, const SourcePlace& where) {
  FoundEntry found{JoinPath(directory, entry)};
  if (IsOfUse(found.path, use, found.status, where)) return found;
  return FindEntryIgnoringCase(directory, entry, use, where);
}

}  // namespace

void StartFolderListings(bool sorted) {
  const std::lock_guard lock(listingsMutex);
  listings.clear();
  keepSorted = sorted;
}

HostPath ResolveDosName(std::string_view name, NameUse use, SourcePlace where) {
  const std::vector<std::string_view> parts = SplitDosName(name);
  std::string directory = IsDosSeparator(name.front()) ? "/" : "";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) continue;
    const std::optional<FoundEntry> found = FindEntry(directory, part, NameUse::kReading, where);
    // Every part before the last names a directory: "X.PRQ/" names no file.
    if (!found || !S_ISDIR(found->status.st_mode)) RaiseFatalError(kPathNotFound, where);
    directory = found->path;
  }

  const std::string_view last = parts.back();
  if (last.empty()) {
    // The name ends with a separator, so it names the directory itself.
    const std::string path = directory.empty() ? "." : directory;
    struct stat status {};
    if (ActiveSystemCalls().stat(path.c_str(), &status) != 0) {
      RaiseFileError(errno, FileStep::kOpen, where);
    }
    return Found(path, status);
  }
  if (const std::optional<FoundEntry> found = FindEntry(directory, last, use, where)) {
    return Found(found->path, found->status);
  }
  HostPath result;
  result.path = JoinPath(directory, last);
  return result;
}

}  // namespace trackconv
