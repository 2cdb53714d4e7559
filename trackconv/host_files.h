#pragma once
// The contract between the safe save's rules (files.cc) and each system's calls
// (host_files_posix.cc, host_files_win32.cc). Only the file layer (files.cc, open_file.cc)
// includes it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trackconv/dos_name.h"
#include "trackconv/open_file.h"

namespace trackconv {

/// The operating system's side of the file layer: the few calls the rules in files.cc are made
/// of, defined in host_files_posix.cc and host_files_win32.cc. Each gives the system's own error
/// code (errno, or GetLastError on Windows), 0 for success, for the one error table to map.
namespace host_files {

enum class FileKind { kRegular, kDirectory, kDevice, kPipeOrSocket };

// CloseFile(file): with OpenFile, in open_file.h.
/// Reads what is there (a pipe whose writer has gone reads as the end); retries interruptions.
int ReadSome(NativeFile file, std::span<std::uint8_t> into, std::size_t& got);
/// Writes some of the bytes; `written` 0 means the disk took nothing.
int WriteSome(NativeFile file, std::span<const std::uint8_t> bytes, std::size_t& written);
/// Opens a file for reading, waiting for a pipe's writer as cat does.
int OpenForReading(const std::string& path, NativeFile& file);
int Describe(NativeFile file, FileKind& kind, FileIdentity& identity);
/// When the file at the path was last written, in nanoseconds from a fixed moment of the system.
int ModificationTime(const std::string& path, std::int64_t& nanoseconds);
/// Which directory the path names, whatever name or link it is reached by.
int DirectoryIdentity(const std::string& path, FileIdentity& identity);
/// Whether the code says that the file is not there.
bool MeansNotFound(int code);

/// Where an output goes: an open directory and an entry in it (POSIX), or the whole path with
/// no directory open (Windows).
struct OutputPlace {
  OpenFile directory;
  std::string name;
  /// A link at the name that leads nowhere, which the new file replaces: the one that was
  /// found, and no other.
  std::optional<FileIdentity> deadLink;
};

/// Finds the entry a looked-up output name stands for, following links as the system would
/// for this user (a link that names nothing stands for itself); `exists` tells whether there
/// is a file to replace.
int LocateOutput(const HostPath& target, OutputPlace& place, bool& exists);
/// Opens the existing output for writing, and for reading where allowed, without waiting (a
/// pipe with no reader is refused) and without following a link that took its place since it
/// was located. `file` may be open even where the code refuses it.
int OpenExistingOutput(const OutputPlace& place, NativeFile& file);
/// Reads the first bytes of an open file, from its start; `got` is less at its end. A file open
/// for writing only cannot be read: access refused.
int ReadStart(NativeFile file, std::span<std::uint8_t> into, std::size_t& got);
/// Whether the system keeps this user from replacing the existing output for being another
/// user's file in a shared directory (POSIX: a sticky directory that everyone may write, the
/// file's owner neither the user nor the directory's owner, as the kernel's protected_regular
/// refuses opening it to write); never on Windows.
int OwnedByAnotherInASharedDirectory(const OutputPlace& place, NativeFile file, bool& refused);
/// Whether the directory keeps every entry it has (POSIX: append-only, chattr +a), so that no
/// file in it can be replaced and no temporary one removed again; never on Windows.
int KeepsEveryEntry(const OutputPlace& place, bool& keeps);
/// Whether another program holds a lock on any part of the file.
int TestForLocks(NativeFile file, bool& locked);
/// Makes writes to a device wait until they are taken.
int PrepareInPlaceWrite(NativeFile file);

/// The new file while it is written: its descriptor (-1 once closed) and the name drawn for it
/// beside the output. Where the system allows, it is made without a name (`unnamed`) and gets
/// one only when it takes the output's place, so a run killed outright leaves nothing behind.
/// While it stands under its drawn name it carries the program's mark (`marked`, where the
/// file system keeps one), which tells the cleaner it is a temporary of this program; the mark
/// is taken off before the file takes the output's name.
struct TemporaryFile {
  NativeFile file = -1;
  std::string leaf;
  bool unnamed = false;
  bool marked = false;
  // Raised in the same step as the file takes the output's name, where set: a run ended
  // meanwhile knows whether the file is at its name.
  std::atomic<unsigned>* namedCount = nullptr;
};

/// Removes the temporary files that runs killed outright left in the output's directory, found
/// by listing it: those that carry the program's mark and whose run is gone (no run holds their
/// lock); in a directory everyone shares, only the user's own. A file an exchange has put under
/// such a name carries no mark and is never one.
int RemoveAbandonedTemporaries(const OutputPlace& place);
/// The same for the one entry `leaf` beside the output: `removed` tells whether it was a killed
/// run's temporary, removed, so that the name is free again.
int RemoveIfAbandoned(const OutputPlace& place, const std::string& leaf, bool& removed);
/// Holds the earlier output, open as `file`, as a run holds its temporary, for as long as it is
/// open: while an exchange has it under the temporary's name, no other run's cleaner takes it.
/// `keepOpen` tells whether it is to stay open until the new file has its place (POSIX); where
/// the system replaces no open file (Windows) it is false, and the file is closed first.
int HoldWhileSwapped(NativeFile file, bool& keepOpen);
/// Creates the temporary file beside the output, named `temporary.leaf` only if no such entry
/// exists (`taken` tells it did), and has it removed should a signal or the console end the
/// run. A file that replaces another is private until it takes the earlier one's rights. It
/// is locked from the start, and while it is open: the lock tells other runs it is in use.
int CreateTemporary(const OutputPlace& place, bool replacing, TemporaryFile& temporary,
                    bool& taken);
/// Fills `bytes` from the system's random source.
int RandomBytes(std::span<std::uint8_t> bytes);
/// Gives the new file what the earlier one had: owner and group where allowed, exactly its
/// access list (none where it had none), the mode (after the last write, which would clear
/// set-ID bits) and user attributes.
int CarryOver(NativeFile earlier, NativeFile replacement);
/// Puts the file's data on the disk.
int Flush(NativeFile file);
/// What naming the temporary file came to, where the call itself did not fail.
enum class Placing {
  kPlaced,
  /// The name drawn for the temporary file is another's: draw a new one and call again.
  kLeafTaken,
  /// The name holds another file than the one checked (for a new output: any file), which
  /// appeared there during the save; it was left as it is, or put back untouched. It is to be
  /// checked as an earlier file, and placed again with its identity.
  kOtherFileAtName,
};

/// Puts the flushed temporary file in the output's place, in one step that replaces only the
/// file `checked` names (none for a new output, where an existing name is never replaced); it
/// may be closed on the way. Where the system has no such step, the name is replaced whatever
/// it holds by then.
int PlaceTemporary(const OutputPlace& place, TemporaryFile& temporary, const FileIdentity* checked,
                   Placing& outcome);
/// Puts the directory's new entry on the disk, through the directory or else the file system
/// the placed file is on.
int FlushDirectory(const OutputPlace& place, const TemporaryFile& placed);
/// Closes the temporary file if it is still open.
int CloseTemporary(TemporaryFile& temporary);
/// Removes the temporary file, closing it first if it is still open, quietly.
void RemoveTemporary(const OutputPlace& place, TemporaryFile& temporary);

}  // namespace host_files

}  // namespace trackconv
