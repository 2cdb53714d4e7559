/*
 * Closes an owned file when its owner is overwritten, destroyed or told to, with -1 marking an
 * owner that holds none.
 */
#include "trackconv/open_file.h"

#include "trackconv/file_errors.h"

namespace trackconv {

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (number_ != -1) host_files::CloseFile(number_);
    number_ = std::exchange(other.number_, -1);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (number_ != -1) host_files::CloseFile(number_);
}

void OpenFile::Close(const SourcePlace& where) {
  // The number is given up first, so the destructor cannot close it again.
  if (const int code = host_files::CloseFile(std::exchange(number_, -1)); code != 0) {
    RaiseFileError(code, FileStep::kTransfer, where);
  }
}

}  // namespace trackconv
