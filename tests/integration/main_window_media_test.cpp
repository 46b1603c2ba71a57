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
#include "support/picture_files.hpp"
#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Spread into a real array, because a NodeList has no some() or map(), which the tests append to
// this expression.
const std::string kAgentRows = "[...document.querySelectorAll('.zun-msg-row.is-assistant')]";

// A one-colour GIF whose logical screen says 1 × 1 and whose one frame is
// `side` × `side`, compressed as an encoder would: each code a run one pixel
// longer than the last until the code table is full, then the longest run
// again and again. About 150 KB for 20,000 × 20,000.
std::string screen_smaller_than_frame_gif(int side, const fs::path& where) {
  // With a code size of 2, code 4 clears the table, 5 ends the data and 6 is the first free entry.
  // The first code adds no entry and each later one adds one, so a run of 2 is code 6, a run of 3
  // is code 7 and a run of n is n + 4. Run 4091 gives 4095, the last 12-bit code, so lengths stop
  // there. The width must grow in step with the decoder: after code 7 the next entry is 8 == 1 <<
  // 3, and codes take 4 bits.
  const std::string script =
      "import struct, sys\n"
      "side = int(sys.argv[1]); left = side * side\n"
      "codes = [(4, 3)]; width = 3; next_code = 6; first = True\n"
      "def emit(code):\n"
      "    global width, next_code, first\n"
      "    codes.append((code, width))\n"
      "    if first: first = False; return\n"
      "    if next_code < 4096:\n"
      "        next_code += 1\n"
      "        if next_code == 1 << width and width < 12: width += 1\n"
      "run = 1\n"
      "while left > 0:\n"
      "    length = min(run, 4091, left)\n"
      "    emit(0 if length == 1 else length + 4)\n"
      "    left -= length; run += 1\n"
      "codes.append((5, width))\n"
      "data = bytearray(); acc = 0; bits = 0\n"
      "for code, size in codes:\n"
      "    acc |= code << bits; bits += size\n"
      "    while bits >= 8: data.append(acc & 255); acc >>= 8; bits -= 8\n"
      "if bits: data.append(acc)\n"
      "blocks = b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))\n"
      "open(sys.argv[2], 'wb').write(b'GIF89a' + struct.pack('<HHBBB', 1, 1, 0x81, 0, 0) + bytes(12)"
      " + b',' + struct.pack('<HHHHB', 0, 0, side, side, 0) + bytes([2]) + blocks + b'\\0;')\n";
  // After -c, sys.argv[1] is the side and sys.argv[2] the path, so the order of the last two
  // arguments matters.
  tool_output({"/usr/bin/python3", "-c", script, std::to_string(side), where.string()}, 60s);
  return read_text(where);
}

// The tests pair the program first, post frames as the agent, then judge the outcome from the
// page, from files on disk or from the memory of the web process. Those that restart call
// terminate() and then start_with({}), and go on reading through the same driver_ and app_.
class MediaInWindow : public PairedWindow {
 protected:
  // A failed ASSERT returns from this helper alone. A test that must stop at that point has to
  // wrap the call in ASSERT_NO_FATAL_FAILURE.
  void agent_sends(const Json& frame) {
    const Json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }

  // The person attaches `file` through the open dialog, types `text` and sends.
  void send_file(const fs::path& file, const std::string& text) {
    // The file goes first, because the dialog takes the keyboard. The click then puts the focus
    // back into the composer, where the typed text and Return must land.
    ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
    ASSERT_TRUE(click(".zun-composer-textarea"));
    type_text(text);
    keys({"Return"});
  }
};

// 10,000 × 10,000 is 100 million pixels, about 400 MB at four bytes each, while the blank file
// itself is small enough to travel inside a frame.
TEST_F(MediaInWindow, APictureLargerThanThePixelBudgetIsAFileToSaveAndIsNeverDecoded) {
  start_paired();
  const TempFolder folder;
  // The helper returns the bytes for the frame and also leaves them at the path, which the hash at
  // the end of the test is taken from.
  const std::string huge = blank_png(10'000, 10'000, folder / "huge.png");
  agent_sends({{"t", "image"}, {"id", "pic-huge"}, {"name", "huge.png"}, {"mime", "image/png"}, {"size", huge.size()},
               {"data_b64", base64_encode(as_bytes(huge))}});
  // A message sent after the picture shows that the conversation goes on behind it.
  agent_sends({{"t", "msg"}, {"id", "after-huge"}, {"role", "assistant"}, {"text", "после картинки"}, {"ts", 2.0}});

  const std::string row = "document.querySelector('[data-message-id=\"pic-huge\"]')";
  ASSERT_TRUE(driver_->shows(row + "?.querySelector('.zun-att-file-chip')?.textContent.includes('huge.png') && " + row +
                             ".querySelector('.zun-att-file-chip').textContent.includes('сохранить')", 30s))
      << driver_->read(row + "?.outerHTML ?? document.body.innerText.slice(0, 2000)");
  ASSERT_TRUE(driver_->shows(kAgentRows + ".some((r) => r.textContent.includes('после картинки'))"));
  // Checked once the chip is there: before the row was drawn, a count of images would prove
  // nothing.
  EXPECT_EQ(driver_->read(row + ".querySelectorAll('img').length"), 0);
  screenshot("main-window-huge-picture.png");

  // Its chip saves the file as it came.
  ASSERT_TRUE(click_on(row + ".querySelector('.zun-att-file-chip')"));
  const fs::path target = folder / "saved.png";
  ASSERT_NO_FATAL_FAILURE(save_in_dialog_as(target));
  // The file can exist before its last byte is written, so the wait is for the full size, and the
  // hash is compared after that.
  ASSERT_TRUE(eventually([&] { return fs::exists(target) && fs::file_size(target) == huge.size(); }, 20s));
  EXPECT_EQ(sha256_of(target), sha256_of(folder / "huge.png"));
}

// The screen size in the header says 1 × 1, so a check of that size alone would let this picture
// through; the frame's own size has to be read too.
TEST_F(MediaInWindow, AGifWhoseFrameIsLargerThanItsScreenIsAFileToSaveAndIsNeverDecoded) {
  start_paired();
  const TempFolder folder;
  const std::string gif = screen_smaller_than_frame_gif(20'000, folder / "screen.gif");
  // Decoded, the frame alone would take 1.6 GB.
  const long peak_before = web_memory_peak_kb(app_->pid());
  agent_sends({{"t", "image"}, {"id", "pic-gif"}, {"name", "screen.gif"}, {"mime", "image/gif"}, {"size", gif.size()},
               {"data_b64", base64_encode(as_bytes(gif))}});
  agent_sends({{"t", "msg"}, {"id", "after-gif"}, {"role", "assistant"}, {"text", "после анимации"}, {"ts", 2.0}});

  const std::string row = "document.querySelector('[data-message-id=\"pic-gif\"]')";
  // The later message is awaited first: once it is shown, the window has got past the GIF and
  // still answers.
  ASSERT_TRUE(driver_->shows(kAgentRows + ".some((r) => r.textContent.includes('после анимации'))", 30s));
  ASSERT_TRUE(driver_->shows(row + "?.querySelector('.zun-att-file-chip')?.textContent.includes('screen.gif') === true", 30s))
      << driver_->read(row + "?.outerHTML ?? 'no row'");
  EXPECT_EQ(driver_->read(row + ".querySelectorAll('img').length"), 0);
  screenshot("main-window-gif-larger-than-its-screen.png");
  // Peaks are compared, not current use, so that a decode whose memory has already been given back
  // still counts. The helper gives kilobytes, hence the division by 1024.
  const long grown_mb = (web_memory_peak_kb(app_->pid()) - peak_before) / 1024;
  EXPECT_LT(grown_mb, 64) << "the web process grew by " << grown_mb << " MB";
}

TEST_F(MediaInWindow, AnArchivedPictureLargerThanItsRowStatesIsRefusedUnwrittenAndUnheld) {
  start_paired();
  // Eight bytes of PNG signature and two digits. The hex escapes end where they should, since
  // neither P nor a backslash is a hex digit.
  const std::string picture = "\x89PNG\r\n\x1a\n12";  // the 10 bytes the row states
  agent_sends({{"t", "image"}, {"id", "pic-small"}, {"attachment_id", "pic-archived"}, {"name", "small.png"},
               {"mime", "image/png"}, {"size", picture.size()}, {"data_b64", base64_encode(as_bytes(picture))}});
  // The row must be in the window with its stated size before the archive's copy is replaced, or
  // there would be no smaller claim to hold the download against.
  ASSERT_TRUE(driver_->shows("document.querySelector('[data-message-id=\"pic-small\"]') !== null", 30s));
  // The agent's archive now answers with 400 MB for what its history row lists as 10 bytes.
  const Json replaced = driver_->control_call("POST", "/archive",
                                              {{"id", "pic-archived"}, {"name", "small.png"}, {"mime", "image/png"}, {"size", 400'000'000}});
  ASSERT_FALSE(replaced.contains("error")) << replaced.dump();
  // A pause lets the memory settle, so that the figure taken next is a fair base for the
  // comparison after the restart.
  std::this_thread::sleep_for(3s);
  const double before = web_rss_mib(app_->pid());

  // The first run was handed the bytes inside the frame. The new one has to fetch them from the
  // archive, which is where the sizes disagree.
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  const std::string row = "document.querySelector('[data-message-id=\"pic-small\"]')";
  double peak = 0;
  const bool refused = eventually([&] {
    // Memory is sampled inside the polled condition, so growth during the download is seen and not
    // just what is left once the refusal shows.
    peak = std::max(peak, web_rss_mib(app_->pid()));
    // The fallback to false covers a row or chip not drawn yet, so each poll compares a plain
    // boolean.
    return driver_->read(row + "?.querySelector('.is-unavailable')?.textContent.includes('больше заявленного размера') ?? false") == true;
  }, 90s);
  ASSERT_TRUE(refused) << driver_->read(row + "?.outerHTML ?? document.body.innerText.slice(0, 2000)") << "\nweb process: " << peak
                       << " MiB, on disk: " << bytes_under(home_.data_dir() / "zun-archive");
  // A few seconds more: frames the agent sent before it heard the cancel are dropped, not kept.
  for (int i = 0; i < 10; ++i) {
    peak = std::max(peak, web_rss_mib(app_->pid()));
    std::this_thread::sleep_for(500ms);
  }
  // Under 1 MB on disk against the 400 MB on offer: the download was not written out first and
  // refused afterwards.
  EXPECT_LT(bytes_under(home_.data_dir() / "zun-archive"), 1'000'000u);
  // The base comes from the process before the restart and the peak from the one after it. Holding
  // all 400 MB, about 381 MiB, would go far past the 64 allowed.
  EXPECT_LT(peak - before, 64.0) << "before the restart " << before << " MiB, peak after " << peak << " MiB";
  screenshot("main-window-picture-larger-than-stated.png");
}

// A voice note's type is the agent's claim; the bytes decide.
TEST_F(MediaInWindow, AVoiceNoteThatIsNoAudioSaysItCannotBePlayed) {
  start_paired();
  const TempFolder folder;
  // Two kinds of false claim: text that is no media at all, and a well-formed PNG, which is media
  // but not sound.
  const struct {
    std::string id;
    std::string mime;
    std::string bytes;
  } not_audio[] = {
      {"voice-text", "audio/mpeg", "this is plain text, not a voice note"},
      {"voice-picture", "audio/ogg", blank_png(64, 48, folder / "picture.png")},
  };
  for (const auto& note : not_audio) {
    agent_sends({{"t", "voice"}, {"id", note.id}, {"mime", note.mime}, {"data_b64", base64_encode(as_bytes(note.bytes))}});
    const std::string card = "document.querySelector('[data-message-id=\"" + note.id + "\"] .zun-voice-card')";
    // The words of refusal take the place of the duration, so they are read from the duration's
    // element.
    ASSERT_TRUE(driver_->shows(card + "?.querySelector('.zun-voice-dur')?.textContent === 'Не удаётся воспроизвести'", 30s))
        << note.id << ": " << driver_->read(card + "?.outerHTML ?? 'no card'");
    EXPECT_EQ(driver_->read(card + ".querySelector('.zun-voice-play-btn').disabled"), true) << note.id;
  }
  // The words are longer than a duration, so the card is also pictured in a narrow window. With
  // --sync xdotool waits for the new size before the screenshot is taken.
  tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), "640", "800"});
  screenshot("main-window-voice-not-audio-640.png");
}

// A picture frame may name a file by a link, read as a path of this
// computer: only a file in the sending agent's own folder is shown.
TEST_F(MediaInWindow, APictureLinkOutsideTheAgentsFolderIsRefusedInRussian) {
  start_paired();
  // The other device's folder and file really exist under the data directory, so the first link is
  // refused for where it points and not because nothing is there.
  const fs::path foreign = home_.data_dir() / "zun-agents" / "other-device" / "zun-files";
  fs::create_directories(foreign);
  write_text(foreign / "secret.pdf", "%PDF-1.4 чужой отчёт");
  // Four ways to point elsewhere: a relative path into another agent's folder, an absolute path, a
  // file URL and a web address.
  const std::string links[] = {"zun-agents/other-device/zun-files/secret.pdf", "/etc/hostname", "file:///etc/hostname",
                               "https://files.example/secret.pdf"};
  for (std::size_t n = 0; n < std::size(links); ++n) {
    // Each link gets an id and so a row of its own; a refusal already shown for an earlier link
    // cannot pass for this one.
    const std::string id = "link-" + std::to_string(n);
    agent_sends({{"t", "image"}, {"id", id}, {"attachment_id", id}, {"name", "secret.pdf"}, {"url", links[n]}});
    const std::string row = "document.querySelector('[data-message-id=\"" + id + "\"]')";
    // The loose != null matters: a missing row gives undefined and a missing chip gives null, and
    // both must keep the wait going.
    ASSERT_TRUE(driver_->shows(row + "?.querySelector('.zun-att-file-chip') != null", 30s)) << links[n];
    EXPECT_EQ(driver_->read(row + ".querySelector('.zun-att-file-chip.is-unavailable .zun-att-file-reason')?.textContent"),
              "Файл не показан: агент может ссылаться только на файлы в своей папке")
        << links[n] << ": " << driver_->read(row + ".outerHTML");
    // The chip must not be a button either, so there is nothing to press that would open or save
    // the linked file.
    EXPECT_EQ(driver_->read(row + ".querySelectorAll('button.zun-att-file-chip, img').length"), 0) << links[n];
  }
  screenshot("main-window-foreign-picture-link.png");
}

TEST_F(MediaInWindow, TheFilesOfAConversationAreShownAgainAfterARestart) {
  start_paired();
  const TempFolder folder;
  const fs::path sent = folder / "смета.txt";
  test::write_text(sent, "строка сметы\n");
  // Taken before the file is sent, so that the wait below cannot be met by a message logged
  // earlier.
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

  // Returns one boolean per file, so a failure prints which of the four is missing. A broken image
  // also reports complete, but with a naturalWidth of 0, so the width of 64 is what proves the
  // decode. The 2000 ms of the voice frame must read as 0:02.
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
  // The same condition is met before the restart, so a failure afterwards speaks of the restart
  // and not of the files.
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
