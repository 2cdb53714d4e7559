#pragma once
// DOS-style file names: which names can name a file, and how a name finds its file on a host
// file system that tells letter case apart.

#include <string>
#include <string_view>
#include <vector>

#include "trackconv/fatal.h"
#include "trackconv/text.h"

namespace trackconv {

/// Whether the name is longer than any the host takes (POSIX: 4,095 bytes, its limit less the
/// closing NUL; Windows: 32,767 UTF-16 units); such names are refused before it sees them.
bool IsTooLongForTheHost(std::string_view name);

/// Ends the run unless the name can name a file: an empty name gives "Bad file name or
/// number"; a name too long for the host, a wildcard, a control character, one of " + , ; < = > [ ]
/// | or a colon anywhere but right after a leading drive letter or device word, "Bad file name"; a
/// name that passes these and starts with a drive letter or device word ("C:", "LPT1:"), "Device
/// unavailable".
void CheckDosName(std::string_view name, SourcePlace where = SourcePlace::Current());

/// Whether a leading "C:" names a drive of the host (Windows) or nothing at all (POSIX).
extern const bool kDriveLettersNameDrives;

/// The name as the host opens it: on Windows the last part without the dots and blanks at its
/// end, which the file system drops ("demo.amd." opens demo.amd); elsewhere the name itself.
std::string_view NameTheHostOpens(std::string_view name);

/// Backslash and slash both separate the parts of a name.
inline bool IsDosSeparator(char c) { return c == '/' || c == '\\'; }

/// The parts of a name between its separators, empty ones included ("A//B/" gives A, "", B,
/// "").
std::vector<std::string_view> SplitDosName(std::string_view name);

/// A name resolved against the host file system.
struct HostPath {
  std::string path;  ///< the file as found, or as it is to be created
  bool exists = false;
  bool isDirectory = false;
  bool isRegularFile = false;  ///< else a device, pipe or other special file, when it exists
};

/// What a name is looked up for: a file to read must exist, so a link that names nothing never
/// stands for it; a file to write is replaced where its entry stands, a link that names nothing
/// included.
enum class NameUse { kReading, kWriting };

/// Resolves a checked name (the host's side of the lookup). Backslash and slash both separate
/// directories; each component matches an entry of use (see NameUse) exactly, else the first
/// such entry in byte order that differs only in ASCII letter case, as the directory was listed
/// the first time the run needed a name in another case in it. A directory of the path
/// that does not exist, or is no directory (as in a file's name followed by a separator), ends
/// the run with "Path not found".
HostPath ResolveDosName(std::string_view name, NameUse use,
                        SourcePlace where = SourcePlace::Current());

/// Starts a run's lookups afresh: the directory listings kept for names in another case go.
/// From now on each directory listed is kept in the order listed and scanned for each name (a
/// single run, which looks up a few), or sorted once and searched (`sorted`: a batch, which
/// looks up many names in one directory).
void StartFolderListings(bool sorted);

}  // namespace trackconv
