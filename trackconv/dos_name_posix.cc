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
// Where listings are kept (a batch, whose songs' tables named in another case than "TAB" would
// list the folder again for each song), the directory is listed and sorted once and each name
// found by a binary search; else it is scanned once for the one name. A name found is still
// checked to be of use; one made in a kept folder meanwhile, in a case other than the one
// asked for, is not seen. A directory that may be searched but not listed has no entries to
// list: only exact names are found there.
using FolderListing = std::vector<std::pair<std::string, std::string>>;
std::mutex listingsMutex;
bool keepListings = false;
std::map<std::string, std::shared_ptr<const FolderListing>> listings;

// Reads the directory's names, those whose upper-cased form is `only` where given.
FolderListing ListFolder(const std::string& directory, const std::string* only,
                         const SourcePlace& where) {
  FolderListing listing;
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
    std::string upper = AsciiUpperCase(item->d_name);
    if (only == nullptr || upper == *only) listing.emplace_back(std::move(upper), item->d_name);
  }
  const int listingError = errno;
  sys.closedir(folder);
  if (listingError != 0) RaiseFileError(listingError, FileStep::kOpen, where);
  std::sort(listing.begin(), listing.end());
  return listing;
}

std::vector<std::string> MatchesIgnoringCase(const std::string& directory,
                                             const std::string& upper, const SourcePlace& where) {
  std::vector<std::string> matches;
  std::shared_ptr<const FolderListing> listing;
  {
    const std::lock_guard lock(listingsMutex);
    if (!keepListings) {
      for (auto& [_, name] : ListFolder(directory, &upper, where)) matches.push_back(name);
      return matches;
    }
    auto known = listings.find(directory);
    if (known == listings.end()) {
      known = listings
                  .emplace(directory, std::make_shared<const FolderListing>(
                                          ListFolder(directory, nullptr, where)))
                  .first;
    }
    listing = known->second;
  }
  for (auto match = std::lower_bound(listing->begin(), listing->end(),
                                     std::pair<std::string, std::string>(upper, ""));
       match != listing->end() && match->first == upper; ++match) {
    matches.push_back(match->second);
  }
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

void KeepFolderListings(bool keep) {
  const std::lock_guard lock(listingsMutex);
  listings.clear();
  keepListings = keep;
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
