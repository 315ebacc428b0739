// Small constant tables keyed by text (map sizes, unit roles, building ids), kept in their
// authored order. Lookups are linear scans: the tables hold a handful of entries.
#pragma once

#include <string_view>

namespace korvath::sim {

template <typename T>
struct Keyed {
  std::string_view key;
  T value;
};

// The value stored under key, or nullptr.
template <typename Table>
constexpr auto findKeyed(const Table& table, std::string_view key) -> decltype(&table.begin()->value) {
  for (const auto& entry : table)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

}  // namespace korvath::sim
