// What an agent sends, shown in the real program: a message of a megabyte on
// one line, and a picture, a voice note and documents. The double writes the
// frames as a hostile or busy agent would; keys and clicks go through
// xdotool, what the window shows is read through the web engine's remote
// inspector that the test switches on for the program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "support/media_files.hpp"
#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Evaluates to undefined while no assistant row exists, so expressions that may run before the
// reply arrives put `?.` after it.
const std::string kLastReply = "[...document.querySelectorAll('.zun-msg-row.is-assistant')].at(-1)";

// Adds one step to the paired window: the double is told over its control channel to write a given
// frame as the agent. Tests call start_paired first, so a link exists to carry the frame.
class AgentContentInWindow : public PairedWindow {
 protected:
  // An error in the double's answer fails the test here, with the answer printed. ASSERT returns
  // only from this helper, so the calling test goes on to its next line.
  void agent_sends(const Json& frame) {
    const Json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }
};

TEST_F(AgentContentInWindow, AMegabyteOnOneLineShowsItsBeginningAndTheWindowKeepsAnswering) {
  start_paired();
  // 1'048'576 is 1024 * 1024 letters with no space or line break, so the text offers no natural
  // place to wrap or cut.
  agent_sends({{"t", "msg"}, {"id", "huge-1"}, {"role", "assistant"}, {"text", std::string(1'048'576, 'x')}, {"ts", 1.0}});
  // Typed while the message arrives: a window that lays out the whole
  // megabyte holds the key for seconds; one that shows the beginning does not.
  const auto typed_at = std::chrono::steady_clock::now();
  type_text("k");
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-composer-textarea')?.value === 'k'"))
      << driver_->read("document.querySelector('.zun-composer-textarea')?.value");
  // The clock started before the key was typed and is read after the field showed it, so the three
  // seconds cover typing, the page's handling and the polling. The show-all button is waited for
  // only later, so its own delay is not counted.
  EXPECT_LT(std::chrono::steady_clock::now() - typed_at, 3s);
  ASSERT_TRUE(driver_->shows(kLastReply + "?.querySelector('.zun-msg-show-all')?.textContent === 'Показать полностью'", 30s))
      << driver_->read("document.body.innerText.slice(0, 2000)");
  // textContent counts text that is in the page even when a style hides it. A body that held the
  // whole megabyte and merely clipped it would give 1'048'576 and fail here. Plain `.` is enough
  // after kLastReply, since the assertion above has found the row.
  EXPECT_LT(driver_->read(kLastReply + ".querySelector('.zun-msg-body').textContent.length").get<int>(), 70'000);
  screenshot("main-window-huge-message.png");
}

TEST_F(AgentContentInWindow, APictureAVoiceNoteAndDocumentsShowAndADocumentSaves) {
  start_paired();
  const TempFolder folder;
  const fs::path png = folder / "picture.png";
  // The width of 64 is what the page's naturalWidth is compared with further down; change both
  // together.
  tool_output({"/usr/bin/convert", "-size", "64x48", "xc:#2a9d8f", png.string()}, 20s);
  ASSERT_TRUE(fs::exists(png));
  // 4'099 bytes are 4.003 KiB, which the chip must show as 4.0 КБ. The length is also not a
  // multiple of three, so its base64 ends in padding.
  std::string document(4'099, '\0');
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The values
  // spread over 0 to 255, including ones that are not valid text.
  std::mt19937 random(11);
  for (char& byte : document) byte = static_cast<char>(random() & 0xff);
  test::write_text(folder / "expected.pdf", document);
  // 4'996 letters and the four of ".txt" make a name of 5'000 characters.
  const std::string long_name = std::string(4'996, 'n') + ".txt";

  agent_sends({{"t", "image"}, {"id", "pic-1"}, {"mime", "image/png"}, {"data_b64", base64_encode(as_bytes(test::read_text(png)))}});
  agent_sends({{"t", "voice"}, {"id", "voice-1"}, {"mime", "audio/wav"}, {"duration_ms", 2000},
               {"data_b64", base64_encode(as_bytes(wav_bytes(16'000)))}});
  agent_sends({{"t", "document"}, {"id", "doc-1"}, {"name", "отчёт.pdf"}, {"mime", "application/pdf"},
               {"size", document.size()}, {"data_b64", base64_encode(as_bytes(document))}});
  agent_sends({{"t", "document"}, {"id", "doc-2"}, {"name", long_name}, {"mime", "text/plain"}, {"size", 5},
               {"data_b64", base64_encode(as_bytes(std::string("hello")))}});

  const std::string bubbles = "[...document.querySelectorAll('.zun-msg-row.is-assistant')]";
  // Rows without a picture map to null, and find(Boolean) skips them. `complete` is also true for
  // a picture that failed to load, so only the natural width of 64 proves that the PNG was
  // decoded.
  ASSERT_TRUE(driver_->shows("(() => { const img = " + bubbles + ".map((b) => b.querySelector('img')).find(Boolean);"
                             " return !!img && img.complete && img.naturalWidth === 64; })()"))
      << driver_->read("document.querySelector('.zun-chat-stream, main')?.innerHTML.slice(0, 3000)");
  // The duration_ms of 2000 sent with the note must appear as 0:02, and the sound must be served
  // from a blob made in the page.
  ASSERT_TRUE(driver_->shows("(() => { const card = document.querySelector('.zun-voice-card');"
                             " return !!card && card.querySelector('audio')?.src.startsWith('blob:')"
                             " && card.querySelector('.zun-voice-dur')?.textContent === '0:02'; })()"))
      << driver_->read("document.querySelector('.zun-voice-card')?.outerHTML ?? 'no card'");
  const std::string chips = "[...document.querySelectorAll('.zun-att-file-chip')]";
  // The long name is recognised by a run of twelve letters, because the chip may shorten it. The
  // failure text keeps only the last 80 characters of each chip for the same name's sake.
  ASSERT_TRUE(driver_->shows(chips + ".some((c) => c.textContent.includes('отчёт.pdf') && c.textContent.includes('4.0 КБ'))"
                             " && " + chips + ".some((c) => c.textContent.includes('nnnnnnnnnnnn') && !c.classList.contains('is-unavailable'))"))
      << driver_->read(chips + ".map((c) => c.className + ' ' + c.textContent.slice(-80)).join(' | ')");
  screenshot("main-window-agent-media.png");

  // The document's chip opens the save dialog with its name; a full path typed over it saves there.
  ASSERT_TRUE(click_on(chips + ".find((c) => c.textContent.includes('отчёт.pdf'))"));
  const fs::path target = folder / "saved.pdf";
  ASSERT_NO_FATAL_FAILURE(save_in_dialog_as(target));
  // The file can exist before all its bytes are written, so the wait also asks for the full size;
  // the hash is compared only after that.
  ASSERT_TRUE(eventually([&] { return fs::exists(target) && fs::file_size(target) == document.size(); }, 20s));
  EXPECT_EQ(sha256_of(target), sha256_of(folder / "expected.pdf"));
}

TEST_F(AgentContentInWindow, AnAgentsNameCannotReorderItselfAndStaysOnOneLine) {
  // Read as "txt.exe Agent" when the override is obeyed; then twenty thousand letters.
  const std::string lying = "\u202E" "exe.txt" "\u202C Agent\x07 " + std::string(20'000, 'w');
  // The name is scripted before start_paired, so the window meets it from the first connection on.
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"agentName", lying}})) << driver_->last_error();
  start_paired();
  // Gives true, or a string naming the first rule that failed, which the failure message prints.
  // With the two direction controls and the \x07 dropped and the letters left in their stored
  // order, the name begins "exe.txt Agent ". The heading must lie within the window, be at most 60
  // px high and overflow its box with an ellipsis.
  const std::string checks =
      "(() => { const hidden = /[\\u0000-\\u001f\\u061c\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069]/;"
      " const name = document.querySelector('.zun-header-agent-name'); const heading = document.querySelector('.zun-chat-empty h2');"
      " if (!name || !heading) return 'missing';"
      " const shown = [name.textContent, heading.textContent, document.querySelector('.zun-rail-item').title];"
      " if (shown.some((text) => hidden.test(text))) return 'hidden characters: ' + JSON.stringify(shown.map((t) => t.slice(0, 40)));"
      " if (!name.textContent.startsWith('exe.txt Agent ')) return 'name: ' + name.textContent.slice(0, 40);"
      " const isolate = heading.querySelector('bdi[dir=auto]'); if (!isolate) return 'no isolate';"
      " const box = heading.getBoundingClientRect();"
      " if (box.left < 0 || box.right > window.innerWidth || box.height > 60) return 'heading box ' + JSON.stringify(box);"
      " return heading.scrollWidth > heading.clientWidth && getComputedStyle(heading).textOverflow === 'ellipsis' || 'not cut'; })()";
  EXPECT_TRUE(driver_->shows(checks)) << driver_->read(checks);
  screenshot("main-window-lying-agent-name.png");
}

// Every file under `folder` whose name holds a character that steers text direction.
std::vector<std::string> names_that_read_otherwise(const fs::path& folder) {
  static const std::vector<std::string> steering = {"\u061c", "\u200e", "\u200f", "\u202a", "\u202b", "\u202c",
                                                    "\u202d", "\u202e", "\u2066", "\u2067", "\u2068", "\u2069"};
  std::vector<std::string> found;
  // A folder that cannot be opened yields no entries, so the result is then empty, just as when no
  // name holds such a character.
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    for (const std::string& control : steering) {
      if (name.find(control) != std::string::npos) found.push_back(name);
    }
  }
  return found;
}

TEST_F(AgentContentInWindow, ADocumentNamedToReadOtherwiseIsSavedWithEnterUnderTheNameItShows) {
  start_paired();
  // Shown as "отчётexe.txt" and "invoiceexe.pdf" where the direction controls are obeyed.
  const struct {
    // saved_as is agents_name with the direction controls removed and nothing else changed, so the
    // true ending .exe stays visible at the end.
    std::string id, agents_name, saved_as;
  } documents[] = {
      {"doc-override", "отчёт\u202etxt.exe", "отчётtxt.exe"},
      {"doc-isolate", "invoice\u2067fdp.exe\u2069", "invoicefdp.exe"},
  };
  for (const auto& document : documents) {
    agent_sends({{"t", "document"}, {"id", document.id}, {"name", document.agents_name}, {"mime", "application/octet-stream"},
                 {"size", 2}, {"data_b64", base64_encode(as_bytes(std::string("MZ")))}});
  }
  const std::string chips = "[...document.querySelectorAll('.zun-att-file-chip')]";
  for (const auto& document : documents) {
    // The chip is found by its message id, not its name, since the name is what is being tested.
    const std::string chip = chips + ".find((c) => c.closest('[data-message-id=\"" + document.id + "\"]'))";
    ASSERT_TRUE(driver_->shows(chip + "?.textContent.includes(" + js_text(document.saved_as) + ") === true", 30s))
        << driver_->read(chips + ".map((c) => c.textContent).join(' | ')");
    ASSERT_TRUE(click_on(chip));
    // The person takes the name the dialog proposes with Enter.
    ASSERT_NO_FATAL_FAILURE(wait_for_a_dialog());
    tool_output({"/usr/bin/xdotool", "key", "Return"});
    const fs::path saved = home_.root() / document.saved_as;
    EXPECT_TRUE(eventually([&] { return fs::exists(saved) && fs::file_size(saved) == 2; }, 20s))
        << document.saved_as << "; names that read otherwise: " << testing::PrintToString(names_that_read_otherwise(home_.root()));
    EXPECT_TRUE(driver_->shows(chip + "?.textContent.includes('Сохранено') === true"))
        << driver_->read(chip + "?.textContent");
  }
  // Searches the whole home folder, so a file saved under some other name with a direction control
  // in it is caught too.
  EXPECT_EQ(names_that_read_otherwise(home_.root()), std::vector<std::string>());
  screenshots_at_widths("main-window-document-names");
}

}  // namespace
}  // namespace zun::test
