#pragma once
// The built page compiled into the program, looked up by absolute path.
#include <span>
#include <string_view>

namespace zun {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/..."
  std::string_view mime;
  const unsigned char* begin;
  const unsigned char* end;

  std::string_view bytes() const {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
  }
};

// Sorted by path.
extern const std::span<const AssetEntry> kAssetTable;

const AssetEntry* find_asset(std::string_view path);

}  // namespace zun
