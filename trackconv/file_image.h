#pragma once
// What a writer makes of a converted song: the bytes of a whole file and the mark of its kind.

#include <cstdint>
#include <vector>

#include "trackconv/file_marks.h"

namespace trackconv {

/// A file's whole content, and how a file of its kind is told by its first bytes: an existing
/// file is replaced by it only where it is of that kind, or is empty.
struct FileImage {
  std::vector<std::uint8_t> bytes;
  MarkTest isOfItsKind = nullptr;
};

}  // namespace trackconv
