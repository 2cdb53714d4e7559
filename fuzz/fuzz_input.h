#pragma once
// Splits one fuzzer input into a table and a module: two bytes give the table's length.

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzzing {

struct TableAndModule {
  std::span<const std::uint8_t> table;
  std::span<const std::uint8_t> module;
};

inline TableAndModule SplitInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return {};
  const std::size_t tableLength = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  return {{data + 2, tableLength}, {data + 2 + tableLength, size - 2 - tableLength}};
}

}  // namespace fuzzing
