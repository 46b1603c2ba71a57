// A run of large pictures from an agent: the person's typing still reaches
// the agent while the window takes them in, as they arrive and again when
// history brings them back after a restart. The real program, the agent
// double sending the pictures, and the person typing.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/picture_files.hpp"
#include "support/picture_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
using PictureRuns = PictureWindow;

// About 4 MB of PNG that does not compress: every pixel random.
std::string noise_png(const std::filesystem::path& where) {
  const std::string script = std::string(kPngScriptPrelude) +
      "import os\n"
      "side = int(sys.argv[1])\n"
      "rows = b''.join(b'\\0' + os.urandom(side * 4) for _ in range(side))\n"
      "open(sys.argv[2], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 6, 0, 0, 0))"
      " + chunk(b'IDAT', zlib.compress(rows, 1)) + chunk(b'IEND', b''))\n";
  return written_by_python(script, {"1024"}, where);
}

// Forty pictures of 4 MB arrive as fast as the link carries them; a message
// typed as the last of them is written still reaches the agent in seconds.
TEST_F(PictureRuns, FortyLargePicturesLeaveTheWindowAnswering) {
  start_paired();
  const TempFolder folder;
  const std::string picture = base64_encode(as_bytes(noise_png(folder / "noise.png")));
  const Json flooded = driver_->control_call(
      "POST", "/flood", {{"count", 40}, {"perSecond", 8}, {"image", {{"mime", "image/png"}, {"name", "noise.png"}, {"data_b64", picture}}}});
  ASSERT_EQ(flooded.value("sent", 0), 40) << flooded.dump();
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("пока картинки идут"));
  const std::string last = "document.querySelector('[data-message-id=\"flood-40\"] img')?.complete === true";
  ASSERT_TRUE(driver_->shows(last, 120s)) << driver_->read("document.body.innerText.slice(-1500)");
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("все картинки здесь"));
}

}  // namespace
}  // namespace zun::test
