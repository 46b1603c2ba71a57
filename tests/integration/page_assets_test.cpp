// The page's pictures, fonts and style sheet as the program serves them: out of
// the compiled asset table, on our own scheme, under the content policy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "shell/asset_table.hpp"
#include "support/desktop.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// The hashed name Vite gave the one style sheet.
std::string built_style_sheet() {
  // The name is looked up in the table because its hash depends on the build and cannot be written
  // down here.
  for (const AssetEntry& entry : kAssetTable) {
    if (entry.path.starts_with("/assets/") && entry.path.ends_with(".css")) return std::string(entry.path);
  }
  // An empty name means the table holds no style sheet; each caller checks for it before relying
  // on the name.
  return {};
}

// Looks up one or more samples of each kind of asset and checks the type it is served with and
// that it has content.
TEST(PageAssetTable, HoldsPicturesFontsAndLicencesWithTheirTypes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/assets/favicon.png", "image/png"},
      {"/assets/icons3d/mail.png", "image/png"},
      {"/assets/icons-vice/settings.png", "image/png"},
      {"/assets/providers/ollama.png", "image/png"},
      {"/assets/backgrounds/vice-dark.png", "image/png"},
      {"/assets/mascot-cut.png", "image/png"},
      {"/assets/fonts/Inter_400Regular.ttf", "font/ttf"},
      {"/assets/fonts/Literata_700Bold.ttf", "font/ttf"},
      {"/assets/fonts/Inter-LICENSE.txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [path, mime] : cases) {
    const AssetEntry* entry = find_asset(path);
    // Fatal, because the lines below dereference the entry.
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->mime, mime) << path;
    EXPECT_FALSE(entry->bytes().empty()) << path;
  }
  EXPECT_NE(built_style_sheet(), "");
}

class PageAssetsInShell : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no shell is started without a display.
  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  }
  TempHome home_;
};

TEST_F(PageAssetsInShell, StyleSheetPicturesAndFontsLoadUnderTheContentPolicy) {
  const std::string sheet = built_style_sheet();
  ASSERT_NE(sheet, "");
  // The shell fixture is told the style sheet's name on its command line, and its findings come
  // back as a single JSON line after "REPORT ".
  ChildProcess fixture({.argv = {build_path("tests/zun-shell-fixture"), "pageAssets", "--value", sheet},
                        .extra_env = home_.env()});
  std::size_t offset = 0;
  const auto line = next_line(fixture, "REPORT ", offset, 60s);
  ASSERT_TRUE(line) << fixture.stderr_text();
  const Json r = Json::parse(*line);
  // Checked first, so a failed run shows its whole report rather than a row of unrelated
  // mismatches below.
  ASSERT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["sheetLoaded"], true);
  EXPECT_EQ(r["ground"], "#0B0B0F");  // warm-dark without a data-theme
  EXPECT_EQ(r["viceAccent"], "#FF6B9E");
  // Comparing with a one-element array demands exactly one status, so an empty list fails as well.
  EXPECT_EQ(r["fonts"], Json::array({"loaded"})) << r.dump();
  EXPECT_EQ(r["fontReady"], true);
  EXPECT_EQ(r["favicon"], Json::array({48, 48}));
  EXPECT_EQ(r["icon"], Json::array({512, 512}));
  EXPECT_EQ(r["backdrop"], Json::array({720, 1280}));
  EXPECT_EQ(r["missing"], "failed");
  fixture.terminate();
}

}  // namespace
}  // namespace zun::test
