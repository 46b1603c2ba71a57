/*
 * Looks up a page asset by binary search, which needs the table sorted by path; only an exact
 * match counts, otherwise null.
 */
#include "shell/asset_table.hpp"

#include <algorithm>

namespace zun {

const AssetEntry* find_asset(std::string_view path) {
  const auto found = std::lower_bound(kAssetTable.begin(), kAssetTable.end(), path,
                                      [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  if (found == kAssetTable.end() || found->path != path) return nullptr;
  return &*found;
}

}  // namespace zun
