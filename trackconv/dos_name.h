#pragma once
// DOS-style file names: which names can name a file, and how a name finds its file on a host
// file system that tells letter case apart.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "trackconv/fatal.h"

namespace trackconv {

/// Names this long or longer are refused before the file system sees them.
inline constexpr std::size_t kLongestHostPath = 4095;

/// Ends the run unless the name can name a file: an empty name gives "Bad file name or
/// number"; a device word or drive letter before a colon, "Device unavailable"; a wildcard, a
/// control character, one of " + , ; < = > [ ] | or any other colon, "Bad file name".
void CheckDosName(std::string_view name, SourcePlace where = SourcePlace::Current());

/// A name resolved against the host file system.
struct HostPath {
  std::string path;  ///< the file as found, or as it is to be created
  bool exists = false;
  struct stat status {};  ///< valid when it exists
};

/// Resolves a checked name. Backslash and slash both separate directories; each component
/// matches an existing entry exactly, else the first entry in byte order that differs only in
/// ASCII letter case. A directory of the path that does not exist ends the run with
/// "Path not found".
HostPath ResolveDosName(std::string_view name, SourcePlace where = SourcePlace::Current());

}  // namespace trackconv
