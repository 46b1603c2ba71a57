// What `make install` puts on a system: the desktop entry, the description
// software centres list, and the icon theme's sizes.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace zun {
namespace {

namespace fs = std::filesystem;

// The status starts at -1, so a program that could not be started never looks like a success.
// Otherwise it holds the raw wait status, in which exit code 1 reads as 256; compare it with 0
// only.
struct Ran {
  int status = -1;
  std::string output;
};

// Runs a program found on the search path, waits for it to end and returns its standard output
// followed by its standard error. The arguments are taken by value because argv borrows writable
// pointers into these strings, which must live until the call returns.
Ran run(std::vector<std::string> arguments) {
  std::vector<gchar*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  // GLib finds the end of the argument list by this null entry.
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  // Run from `make test`, the outer make's job server and flags must not reach the inner one.
  gchar** environment = g_get_environ();
  // g_environ_unsetenv takes over the array it is given and returns the one to use from then on,
  // so the result must be assigned back.
  for (const char* name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"}) environment = g_environ_unsetenv(environment, name);
  Ran result;
  // If the program cannot be started, this returns false, the status stays -1 and the output stays
  // empty.
  if (g_spawn_sync(nullptr, argv.data(), environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                   &result.status, nullptr)) {
    result.output = std::string(out ? out : "") + (err ? err : "");
  }
  g_strfreev(environment);
  g_free(out);
  g_free(err);
  return result;
}

std::string env(const char* name) {
  // A std::string must not be built from a null pointer, so an unset variable is turned into an
  // empty text.
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
  const std::string bytes = test::read_text(file);
  // The file opens with an 8-byte signature, with "PNG" at offsets 1 to 3, then 8 bytes of chunk
  // length and type. Width is at 16 and height at 20, hence at least 24 bytes. The {0, 0} answer
  // equals no size the tests expect.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto word = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    // Most significant byte first: 0, 0, 1, 0 gives 256. The unsigned cast keeps a byte of 0x80 or
    // more from being extended with its sign and spoiling the higher bits.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

// Installs once for the whole suite into a temporary folder that the tests then share. What one
// test writes there stays for the next, so no test should count on an untouched tree or on the
// order of the tests.
class Install : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new test::TempFolder();
    const std::string build = env("ZUN_BUILD_DIR");
    // The build folder's own configuration, so installing never configures it anew.
    const std::string configured = test::read_text(fs::path(build) / ".configured-with");
    // DESTDIR goes in front of PREFIX, so files land under the temporary folder's "usr", which is
    // where installed() looks.
    const Ran install = run({"make", "--no-print-directory", "-C", env("ZUN_SOURCE_DIR"), "install",
                             "BUILD=" + build, "CMAKE_ARGS=" + configured, "PREFIX=/usr",
                             "DESTDIR=" + root_->path().string()});
    ASSERT_EQ(install.status, 0) << install.output;
  }
  static void TearDownTestSuite() { delete root_; }

  static fs::path installed(const std::string& path) { return root_->path() / "usr" / path; }

  // The identifier the program is configured with.
  static std::string identifier() {
    // Read from the source configuration, so the file names checked below follow the identifier
    // when it changes.
    const auto config = nlohmann::json::parse(test::read_text(fs::path(env("ZUN_SOURCE_DIR")) / "config/zun.conf.json"));
    return config.at("identifier").get<std::string>();
  }

  static inline test::TempFolder* root_ = nullptr;
};

TEST_F(Install, PutsAnIconOfEachThemeSizeWhereTheThemeLooks) {
  for (const std::uint32_t size : {32u, 48u, 128u, 256u}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = installed("share/icons/hicolor/" + folder + "/apps/zun-desktop.png");
    EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << icon;
  }
}

TEST_F(Install, TheDesktopEntryValidatesAndSpeaksRussian) {
  const fs::path entry = installed("share/applications/" + identifier() + ".desktop");
  const Ran check = run({"desktop-file-validate", entry.string()});
  EXPECT_EQ(check.status, 0) << check.output;
  // The validator may print remarks and still exit with 0; requiring empty output makes those fail
  // the test too.
  EXPECT_EQ(check.output, "");
  GKeyFile* file = g_key_file_new();
  // Without the keep-translations flag, GLib drops languages outside the current locale, and the
  // Russian lookups would depend on the machine's settings.
  ASSERT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr));
  for (const char* key : {"Name", "Comment"}) {
    gchar* russian = g_key_file_get_locale_string(file, "Desktop Entry", key, "ru", nullptr);
    gchar* plain = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
    // Present in its own right, not the untranslated text the lookup falls back to.
    EXPECT_TRUE(g_key_file_has_key(file, "Desktop Entry", (std::string(key) + "[ru]").c_str(), nullptr)) << key;
    EXPECT_TRUE(russian && *russian) << key;
    // Only the comment has to differ from the untranslated text; a name may be the same in both
    // languages.
    if (std::string(key) == "Comment" && russian && plain) {
      EXPECT_STRNE(russian, plain);
    }
    g_free(russian);
    g_free(plain);
  }
  g_key_file_free(file);
}

TEST_F(Install, SoftwareCentresFindAValidDescriptionUnderTheOneIdentifier) {
  const std::string id = identifier();
  const fs::path metainfo = installed("share/metainfo/" + id + ".metainfo.xml");
  // The no-net option keeps the result from depending on a network connection.
  const Ran check = run({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()});
  EXPECT_EQ(check.status, 0) << check.output;
  const std::string description = test::read_text(metainfo);
  EXPECT_NE(description.find("<id>" + id + "</id>"), std::string::npos) << description;
  EXPECT_NE(description.find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"), std::string::npos)
      << description;
  EXPECT_TRUE(fs::exists(installed("share/applications/" + id + ".desktop")));
  EXPECT_FALSE(fs::exists(installed("share/applications/zun-desktop.desktop")));
}

TEST_F(Install, TheEntryUnderTheIdentifierHandlesZunLinks) {
  const fs::path applications = installed("share/applications");
  // This writes mimeinfo.cache into the installed folder, and the lines below read it, so it has
  // to succeed first.
  const Ran cache = run({"update-desktop-database", applications.string()});
  ASSERT_EQ(cache.status, 0) << cache.output;
  const std::string handlers = test::read_text(applications / "mimeinfo.cache");
  EXPECT_NE(handlers.find("x-scheme-handler/zun=" + identifier() + ".desktop;"), std::string::npos) << handlers;
}

}  // namespace
}  // namespace zun
