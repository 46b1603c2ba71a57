// Pictures, voice notes and documents in the real program: what the window
// shows for a picture too large to decode and for a voice note that is no
// audio, and the files of a conversation shown again after a restart, fetched
// from the agent's archive. The double writes the agent's frames and keeps
// its history as an agent host does; the person's file goes through the open
// dialog by keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/base64.hpp"
#include "support/media_files.hpp"
#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kAgentRows = "[...document.querySelectorAll('.zun-msg-row.is-assistant')]";

// A white 1-bit PNG of `width` × `height`: a few kilobytes that decode to as
// many pixels as the header says.
std::string blank_png(int width, int height, const fs::path& where) {
  const std::string script =
      "import struct, sys, zlib\n"
      "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
      "def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
      "row = b'\\0' + b'\\xff' * ((w + 7) // 8)\n"
      "body = zlib.compress(row * h, 9)\n"
      "open(sys.argv[3], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0))"
      " + chunk(b'IDAT', body) + chunk(b'IEND', b''))\n";
  tool_output({"/usr/bin/python3", "-c", script, std::to_string(width), std::to_string(height), where.string()}, 60s);
  return read_text(where);
}

class MediaInWindow : public PairedWindow {
 protected:
  void agent_sends(const Json& frame) {
    const Json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }

  // The person attaches `file` through the open dialog, types `text` and sends.
  void send_file(const fs::path& file, const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
    ASSERT_TRUE(click(".zun-composer-textarea"));
    type_text(text);
    keys({"Return"});
  }
};

TEST_F(MediaInWindow, APictureLargerThanThePixelBudgetIsAFileToSaveAndIsNeverDecoded) {
  start_paired();
  const TempFolder folder;
  const std::string huge = blank_png(10'000, 10'000, folder / "huge.png");
  agent_sends({{"t", "image"}, {"id", "pic-huge"}, {"name", "huge.png"}, {"mime", "image/png"}, {"size", huge.size()},
               {"data_b64", base64_encode(as_bytes(huge))}});
  agent_sends({{"t", "msg"}, {"id", "after-huge"}, {"role", "assistant"}, {"text", "после картинки"}, {"ts", 2.0}});

  const std::string row = "document.querySelector('[data-message-id=\"pic-huge\"]')";
  ASSERT_TRUE(driver_->shows(row + "?.querySelector('.zun-att-file-chip')?.textContent.includes('huge.png') && " + row +
                             ".querySelector('.zun-att-file-chip').textContent.includes('сохранить')", 30s))
      << driver_->read(row + "?.outerHTML ?? document.body.innerText.slice(0, 2000)");
  ASSERT_TRUE(driver_->shows(kAgentRows + ".some((r) => r.textContent.includes('после картинки'))"));
  EXPECT_EQ(driver_->read(row + ".querySelectorAll('img').length"), 0);
  screenshot("main-window-huge-picture.png");

  // Its chip saves the file as it came.
  ASSERT_TRUE(click_on(row + ".querySelector('.zun-att-file-chip')"));
  const fs::path target = folder / "saved.png";
  ASSERT_NO_FATAL_FAILURE(save_in_dialog_as(target));
  ASSERT_TRUE(eventually([&] { return fs::exists(target) && fs::file_size(target) == huge.size(); }, 20s));
  EXPECT_EQ(sha256_of(target), sha256_of(folder / "huge.png"));
}

TEST_F(MediaInWindow, AVoiceNoteThatIsNoAudioSaysItCannotBePlayed) {
  start_paired();
  agent_sends({{"t", "voice"}, {"id", "voice-text"}, {"mime", "audio/mpeg"},
               {"data_b64", base64_encode(as_bytes(std::string("this is plain text, not a voice note")))}});
  const std::string card = "document.querySelector('[data-message-id=\"voice-text\"] .zun-voice-card')";
  ASSERT_TRUE(driver_->shows(card + "?.querySelector('.zun-voice-dur')?.textContent === 'Не удаётся воспроизвести'", 30s))
      << driver_->read(card + "?.outerHTML ?? 'no card'");
  EXPECT_EQ(driver_->read(card + ".querySelector('.zun-voice-play-btn').disabled"), true);
  tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), "640", "800"});
  screenshot("main-window-voice-not-audio-640.png");
}

TEST_F(MediaInWindow, TheFilesOfAConversationAreShownAgainAfterARestart) {
  start_paired();
  const TempFolder folder;
  const fs::path sent = folder / "смета.txt";
  test::write_text(sent, "строка сметы\n");
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_file(sent, "вот смета"));
  ASSERT_TRUE(driver_->wait_for("msg", since, 60'000)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-msg-row.is-user .zun-att-file-chip')]"
                             ".some((c) => c.textContent.includes('смета.txt'))"))
      << driver_->read("document.body.innerText");

  tool_output({"/usr/bin/convert", "-size", "64x48", "xc:#2a9d8f", (folder / "picture.png").string()}, 20s);
  const std::string picture = read_text(folder / "picture.png");
  const std::string document = "%PDF-1.4 отчёт";
  agent_sends({{"t", "image"}, {"id", "pic-1"}, {"name", "picture.png"}, {"mime", "image/png"}, {"size", picture.size()},
               {"data_b64", base64_encode(as_bytes(picture))}});
  agent_sends({{"t", "voice"}, {"id", "voice-1"}, {"name", "voice.wav"}, {"mime", "audio/wav"}, {"duration_ms", 2000},
               {"data_b64", base64_encode(as_bytes(wav_bytes(16'000)))}});
  agent_sends({{"t", "document"}, {"id", "doc-1"}, {"name", "отчёт.pdf"}, {"mime", "application/pdf"},
               {"size", document.size()}, {"data_b64", base64_encode(as_bytes(document))}});

  const std::string shown =
      "(() => { const userChip = [...document.querySelectorAll('.zun-msg-row.is-user .zun-att-file-chip')]"
      ".some((c) => c.textContent.includes('смета.txt'));"
      " const img = " + kAgentRows + ".map((r) => r.querySelector('img')).find(Boolean);"
      " const voice = document.querySelector('.zun-msg-row.is-assistant .zun-voice-card');"
      " const doc = [...document.querySelectorAll('.zun-msg-row.is-assistant .zun-att-file-chip')]"
      ".some((c) => c.textContent.includes('отчёт.pdf') && !c.classList.contains('is-unavailable'));"
      " return {userChip, picture: !!img && img.complete && img.naturalWidth === 64,"
      " voice: !!voice && !!voice.querySelector('audio')?.src.startsWith('blob:')"
      " && voice.querySelector('.zun-voice-dur')?.textContent === '0:02', doc}; })()";
  const std::string all_shown = "Object.values(" + shown + ").every(Boolean)";
  ASSERT_TRUE(driver_->shows(all_shown, 30s)) << driver_->read(shown);

  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(all_shown, 60s))
      << driver_->read(shown) << "\n" << driver_->read("document.querySelector('.zun-chat-stream')?.innerText ?? ''");
  for (const int width : {1280, 640}) {
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
    screenshot("main-window-media-after-restart-" + std::to_string(width) + ".png");
  }
}

}  // namespace
}  // namespace zun::test
