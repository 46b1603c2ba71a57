/*
 * Pins the settings compiled into the program, so changing one of them means changing the expected
 * value here too. The first tests compare the application settings and the two window
 * configurations with literal values. The next checks that the embedded JSON document agrees with
 * those settings, and the last two take the update key and the icon apart to check their formats.
 * The tests share no mutable state and can run in any order.
 */
#include "shell/app_config.hpp"

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "common/json.hpp"

namespace zun {
namespace {

TEST(AppConfig, IdentityAndContentPolicyAreCompiledIn) {
  EXPECT_EQ(kApplicationSettings.product_name, "Zun Desktop");
  EXPECT_EQ(kApplicationSettings.version, "1.0.0");
  EXPECT_EQ(kApplicationSettings.identifier, "com.brivalo.desktop");
  EXPECT_EQ(kApplicationSettings.package_name, "zun-desktop");
  EXPECT_EQ(kApplicationSettings.csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: "
            "blob:; media-src 'self' blob:; connect-src 'self' ipc: http://ipc.localhost ws: wss: https:");
  EXPECT_EQ(kApplicationSettings.csp.size(), 192u);
  ASSERT_EQ(kApplicationSettings.deep_link_schemes.size(), 1u);
  EXPECT_EQ(kApplicationSettings.deep_link_schemes[0], "zun");
  ASSERT_EQ(kApplicationSettings.updater_endpoints.size(), 1u);
  EXPECT_TRUE(kApplicationSettings.updater_endpoints[0].starts_with("https://"));
  EXPECT_TRUE(kApplicationSettings.updater_endpoints[0].ends_with("/desktop/latest.json"));
  EXPECT_EQ(kApplicationSettings.bundle_icons.size(), 5u);
}

TEST(AppConfig, TheTwoWindowsCarryEveryConfiguredProperty) {
  const WindowConfig* main = find_window_config("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Zun Desktop");
  EXPECT_EQ(std::tuple(main->width, main->height, main->min_width, main->min_height), std::tuple(1280, 820, 640, 480));
  EXPECT_TRUE(main->visible && main->decorations && main->resizable && main->center);
  // The negated "or" demands that all three flags are false, but a failure does not say which one
  // was set.
  EXPECT_FALSE(main->transparent || main->always_on_top || main->skip_taskbar);

  const WindowConfig* launcher = find_window_config("quick-launcher");
  ASSERT_TRUE(launcher);
  EXPECT_EQ(launcher->url, "index.html?window=quick-launcher");
  EXPECT_EQ(launcher->title, "Zun Quick Launcher");
  EXPECT_EQ(std::tuple(launcher->width, launcher->height, launcher->min_width, launcher->min_height),
            std::tuple(680, 220, 520, 160));
  EXPECT_FALSE(launcher->visible || launcher->decorations || launcher->resizable);
  EXPECT_TRUE(launcher->transparent && launcher->always_on_top && launcher->skip_taskbar && launcher->center);
  // An unknown label gives null, not a default window, so callers have to check the result.
  EXPECT_EQ(find_window_config("other"), nullptr);
}

TEST(AppConfig, TheEmbeddedDocumentIsTheSourceOfTheValues) {
  const Json document = parse_json(kConfigDocument);
  EXPECT_EQ(document["identifier"], kApplicationSettings.identifier);
  EXPECT_EQ(document["app"]["security"]["csp"], kApplicationSettings.csp);
  EXPECT_EQ(document["plugins"]["updater"]["pubkey"], kApplicationSettings.updater_pubkey);
}

TEST(AppConfig, UpdateKeyIsAMinisignEd25519PublicKey) {
  const std::string_view key = kApplicationSettings.updater_pubkey;
  // 152 base64 characters without padding decode to 152 / 4 * 3 = 114 bytes, the size checked
  // below.
  EXPECT_EQ(key.size(), 152u);
  const auto text = base64_decode(key);
  ASSERT_TRUE(text);
  const std::string lines(text->begin(), text->end());
  // The 114 bytes are a 56-character comment line, a newline, 56 characters of key and a final
  // newline, so the key starts at index 57.
  ASSERT_EQ(lines.size(), 114u);
  EXPECT_EQ(lines[56], '\n');
  EXPECT_EQ(lines.back(), '\n');
  EXPECT_TRUE(lines.starts_with("untrusted comment: "));
  const auto key_bytes = base64_decode(lines.substr(57, 56));
  ASSERT_TRUE(key_bytes);
  // 56 base64 characters give 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the
  // Ed25519 key.
  ASSERT_EQ(key_bytes->size(), 42u);
  EXPECT_EQ((*key_bytes)[0], 'E');
  EXPECT_EQ((*key_bytes)[1], 'd');
}

TEST(AppConfig, DefaultIconIsA32PixelRgbaPng) {
  const std::string_view png = kApplicationSettings.default_icon_png;
  // Stops the test here if the data is too short, since the checks below read up to index 25.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Width and height follow the 8-byte signature and the 8 bytes of chunk length and type, each as
  // a big-endian 32-bit number: 0x20 is 32. The length 8 is given because the literal contains
  // zero bytes.
  EXPECT_EQ(png.substr(16, 8), std::string_view("\0\0\0\x20\0\0\0\x20", 8));
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA
}

}  // namespace
}  // namespace zun
