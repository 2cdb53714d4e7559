#pragma once
// A file of the operating system as the file layer holds it: its number, its owner, and which
// file it is. Below both the run's files (files.h) and each system's calls (host_files.h).

#include <cstdint>
#include <utility>

#include "trackconv/fatal.h"

namespace trackconv {

/// An open file of the operating system, kept as a number: a descriptor on POSIX, a HANDLE on
/// Windows; -1 is none on both.
using NativeFile = std::intptr_t;

namespace host_files {
/// Closes the file; the system's own error code, 0 for success (the system's side of the file
/// layer defines it, host_files.h).
int CloseFile(NativeFile file);
}  // namespace host_files

/// Owns an open file of the operating system. Close() reports a failure to close; one still
/// open when destroyed (on the way out of a failed run) is closed quietly.
class OpenFile {
 public:
  explicit OpenFile(NativeFile number = -1) : number_(number) {}
  OpenFile(OpenFile&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  NativeFile get() const { return number_; }
  bool IsOpen() const { return number_ != -1; }
  void Close(const SourcePlace& where);

 private:
  NativeFile number_;
};

/// Which file an open file is, whatever name or link it was reached by: device and inode on
/// POSIX, volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace trackconv
