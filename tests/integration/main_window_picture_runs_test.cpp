// A run of large pictures from an agent: the person's typing still reaches
// the agent while the window takes them in, as they arrive and again when
// history brings them back after a restart. The real program, the agent
// double sending the pictures, and the person typing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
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
// typed while they come, and one typed once they are all shown, reach the agent.
TEST_F(PictureRuns, FortyLargePicturesLeaveTheWindowAnswering) {
  // No local address: the page would move to it at a ping, by design a new
  // link, and the double's flood is written on the link it began on.
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"localServer", nullptr}})) << driver_->last_error();
  start_paired();
  const TempFolder folder;
  const std::string picture = base64_encode(as_bytes(noise_png(folder / "noise.png")));
  // The double answers once it has sent the last picture; sealing 4 MB takes it up to seconds on a busy
  // machine, so the person types while it is still sending.
  auto flooded = std::async(std::launch::async, [&] {
    return driver_->control_call(
        "POST", "/flood", {{"count", 40}, {"perSecond", 8}, {"image", {{"mime", "image/png"}, {"name", "noise.png"}, {"data_b64", picture}}}},
        std::chrono::minutes(3));
  });
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("пока картинки идут"));
  const Json sent = flooded.get();
  ASSERT_EQ(sent.value("sent", 0), 40) << sent.dump();
  const std::string last = "document.querySelector('[data-message-id=\"flood-40\"] img')?.complete === true";
  ASSERT_TRUE(driver_->shows(last, 120s)) << driver_->read("document.body.innerText.slice(-1500)");
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("все картинки здесь"));
  // A link given up meanwhile would lose the pictures still on their way: the agent sends each once.
  const auto closes = driver_->ask({{"op", "log"}, {"t", "close"}, {"dir", "event"}});
  ASSERT_TRUE(closes.has_value()) << driver_->last_error();
  EXPECT_TRUE(closes->empty()) << "the window dropped the link while taking the pictures in: " << closes->dump();
}

}  // namespace
}  // namespace zun::test
