#include "trackconv/dos_name.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"
#include "trackconv/system_calls.h"

namespace trackconv {
namespace {

constexpr std::string_view kDeviceWords[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                             "LPT1", "LPT2", "LPT3", "PIPE"};
constexpr std::string_view kForbiddenCharacters = "*?\"+,;<=>[]|";

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of a leading device word followed by its colon ("LPT1:"), else 0.
std::size_t DeviceWordLength(std::string_view name) {
  for (const std::string_view word : kDeviceWords) {
    if (name.size() > word.size() && name[word.size()] == ':' &&
        EqualIgnoringAsciiCase(name.substr(0, word.size()), word)) {
      return word.size();
    }
  }
  return 0;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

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

// The first entry of the directory, in byte order, whose name matches ignoring letter case.
std::optional<std::string> FindEntryIgnoringCase(const std::string& directory,
                                                 std::string_view entry, const SourcePlace& where) {
  SystemCalls& sys = ActiveSystemCalls();
  DIR* listing = sys.opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) {
    // A directory that may be searched but not listed: only exact names can be found in it.
    if (errno == EACCES) return std::nullopt;
    RaiseFileError(errno, FileStep::kOpen, where);
  }
  std::optional<std::string> best;
  for (;;) {
    errno = 0;
    const dirent* item = sys.readdir(listing);
    if (item == nullptr) break;
    const std::string_view candidate = item->d_name;
    if (EqualIgnoringAsciiCase(candidate, entry) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  const int listingError = errno;
  sys.closedir(listing);
  if (listingError != 0) RaiseFileError(listingError, FileStep::kOpen, where);
  return best;
}

// Looks up one path component inside `directory`; nullopt when no entry matches.
std::optional<FoundEntry> FindEntry(const std::string& directory, std::string_view entry,
                                    const SourcePlace& where) {
  SystemCalls& sys = ActiveSystemCalls();
  FoundEntry found{JoinPath(directory, entry)};
  if (sys.stat(found.path.c_str(), &found.status) == 0) return found;
  if (errno != ENOENT) RaiseFileError(errno, FileStep::kOpen, where);

  const std::optional<std::string> match = FindEntryIgnoringCase(directory, entry, where);
  if (!match) return std::nullopt;
  found.path = JoinPath(directory, *match);
  if (sys.stat(found.path.c_str(), &found.status) == 0) return found;
  if (errno == ENOENT) return std::nullopt;  // a dangling link
  RaiseFileError(errno, FileStep::kOpen, where);
}

std::vector<std::string_view> SplitComponents(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

void CheckDosName(std::string_view name, SourcePlace where) {
  if (name.empty()) RaiseFatalError(kBadFileNameOrNumber, where);
  if (name.size() > kLongestHostPath) RaiseFatalError(kBadFileName, where);
  // A colon may only end a leading drive letter or device word; every byte is checked first.
  const std::size_t deviceWord = DeviceWordLength(name);
  const bool driveLetter = name.size() > 1 && name[1] == ':' && IsAsciiLetter(name[0]);
  const std::size_t allowedColon = deviceWord != 0 ? deviceWord : driveLetter ? 1 : 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || kForbiddenCharacters.find(name[i]) != std::string_view::npos ||
        (name[i] == ':' && (i != allowedColon || allowedColon == 0))) {
      RaiseFatalError(kBadFileName, where);
    }
  }
  // There are no drives or DOS devices here; a name that asks for one gets a clear refusal.
  if (allowedColon != 0) RaiseFatalError(kDeviceUnavailable, where);
}

HostPath ResolveDosName(std::string_view name, SourcePlace where) {
  const std::vector<std::string_view> parts = SplitComponents(name);
  std::string directory = IsSeparator(name.front()) ? "/" : "";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) continue;
    const std::optional<FoundEntry> found = FindEntry(directory, part, where);
    // Every part before the last names a directory: "X.PRQ/" names no file.
    if (!found || !S_ISDIR(found->status.st_mode)) RaiseFatalError(kPathNotFound, where);
    directory = found->path;
  }

  HostPath result;
  const std::string_view last = parts.back();
  if (last.empty()) {
    // The name ends with a separator, so it names the directory itself.
    result.path = directory.empty() ? "." : directory;
    if (ActiveSystemCalls().stat(result.path.c_str(), &result.status) != 0) {
      RaiseFileError(errno, FileStep::kOpen, where);
    }
    result.exists = true;
    return result;
  }
  if (const std::optional<FoundEntry> found = FindEntry(directory, last, where)) {
    result.path = found->path;
    result.status = found->status;
    result.exists = true;
  } else {
    result.path = JoinPath(directory, last);
  }
  return result;
}

}  // namespace trackconv
