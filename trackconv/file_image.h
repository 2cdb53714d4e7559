#pragma once
// What a writer makes of a converted song: the bytes of a whole file and the mark of its kind.

#include <cstdint>
#include <span>
#include <vector>

namespace trackconv {

/// A file's whole content, and the leading bytes every file of its kind carries: an existing
/// file is replaced by it only where it starts with them, or is empty.
struct FileImage {
  std::vector<std::uint8_t> bytes;
  std::span<const std::uint8_t> mark;
};

}  // namespace trackconv
