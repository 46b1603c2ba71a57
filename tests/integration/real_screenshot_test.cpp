// A real full-screen capture of the test display with the installed tools.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "screenshot/capture.hpp"
#include "support/temp_folder.hpp"

namespace zun::screenshot {
namespace {

TEST(RealScreenshot, CapturesTheWholeTestDisplay) {
  gchar* import = g_find_program_in_path("import");
  if (import == nullptr) GTEST_SKIP() << "ImageMagick's import is not installed";
  g_free(import);
  if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";

  test::TempFolder tmp;
  CaptureEnvironment environment = CaptureEnvironment::from_process();
  environment.temp_dir = tmp.path();
  const Json record = run("full", environment);
  ASSERT_EQ(record["ok"], true) << record.dump();
  // The integration runner's Xvfb screen is 1920 x 1080.
  EXPECT_EQ(record["width"], 1920);
  EXPECT_EQ(record["height"], 1080);
  EXPECT_EQ(std::filesystem::file_size(record["path"].get<std::string>()), record["sizeBytes"].get<std::uint64_t>());
}

}  // namespace
}  // namespace zun::screenshot
