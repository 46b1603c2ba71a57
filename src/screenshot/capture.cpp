/*
 * Takes a screenshot by trying installed tools in turn until one gives a result. run checks the
 * mode, creates an empty CaptureFile, and asks plan_commands for the commands to try, which for an
 * area on Wayland already lets the user select it. Each command gets the file's path as its last
 * argument. The resulting picture is read back, decoded, hashed and described in a record; until
 * keep is called, leaving run by any way removes the file.
 */
#include "screenshot/capture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/crypto.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"
#include "fs_stream/handed_out.hpp"
#include "screenshot/thumbnail.hpp"
#include "screenshot/tool_runner.hpp"

namespace zun::screenshot {
namespace {

enum class Kind { full_screen, area };

// Several spellings map to one kind. An unknown mode gives nullopt, which run refuses before it
// creates a file or starts a tool.
std::optional<Kind> kind_of(std::string_view mode) {
  if (mode == "full" || mode == "screen" || mode == "fullscreen") return Kind::full_screen;
  if (mode == "area" || mode == "region" || mode == "interactive") return Kind::area;
  return std::nullopt;
}

// The file the tools write over: created empty, exclusively and owner-only in
// the temporary folder, and removed again unless the capture is kept.
class CaptureFile {
 public:
  explicit CaptureFile(const std::filesystem::path& folder) {
    for (int attempt = 0;; ++attempt) {
      path_ = folder / (".tmp" + crypto::random_alphanumeric(6) + ".png");
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      // Only a name that is already taken leads to another try, with a fresh random name. Attempts
      // 0 to 16 make 17 tries at most; any other error, such as a missing folder, throws at once.
      if (errno != EEXIST || attempt == 16) throw OsError(errno);
    }
  }
  ~CaptureFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  // A copy would unlink the same path a second time, or remove a file that the other object had
  // kept.
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

  // The bytes now at the path, without following a link put in its place.
  Bytes read() const {
    const UniqueFd fd = open_file(path_, O_RDONLY | O_NOFOLLOW);
    struct stat info {};
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) throw OsError(errno);
    if (!S_ISREG(info.st_mode)) throw Error("the screenshot is not a regular file");
    Bytes bytes(static_cast<std::size_t>(info.st_size));
    // Cuts the buffer to the count actually read, in case the file got shorter after its size was
    // taken.
    bytes.resize(read_up_to(fd.get(), bytes));
    return bytes;
  }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

using Command = std::vector<std::string>;

// Strips white space at both ends: "10,20 300x400\n" becomes "10,20 300x400". Text of nothing but
// white space gives an empty string.
std::string trimmed(std::string text) {
  const char* space = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

Json cancelled_record() { return Json{{"ok", false}, {"cancelled", true}}; }

struct Plan {
  std::vector<Command> commands;
  bool cancelled = false;
  // The user already chose the area: a failing capture is then a failure.
  bool area_already_selected = false;
};

// Lists the commands in the order run tries them, each still lacking the output path. For an area
// on Wayland, slurp runs here and waits for the user. If it starts but fails, that counts as a
// cancellation; if it cannot start, the plan goes on with the tools that do their own selecting.
Plan plan_commands(Kind kind, const CaptureEnvironment& environment, const ToolRunner& tools) {
  const bool area = kind == Kind::area;
  Plan plan;
  if (environment.wayland) {
    if (!area) {
      plan.commands.push_back({"grim"});
    } else {
      const ToolOutcome selection = tools.run({"slurp"}, /*capture_output=*/true);
      if (selection.started) {
        if (!selection.succeeded) return {.cancelled = true};
        plan.commands.push_back({"grim", "-g", trimmed(valid_utf8(selection.output))});
        plan.area_already_selected = true;
      }
    }
  }
  // The path is appended later, so an option that takes it, such as -f, must stay last.
  plan.commands.push_back(area ? Command{"gnome-screenshot", "-a", "-f"} : Command{"gnome-screenshot", "-f"});
  // The target file already exists, and -o lets scrot overwrite it instead of choosing another
  // name.
  plan.commands.push_back(area ? Command{"scrot", "-o", "-s"} : Command{"scrot", "-o"});
  plan.commands.push_back(area ? Command{"import"} : Command{"import", "-window", "root"});
  return plan;
}

}  // namespace

CaptureEnvironment CaptureEnvironment::from_process() {
  const char* path = std::getenv("PATH");
  const char* temp = std::getenv("TMPDIR");
  // An empty WAYLAND_DISPLAY or PATH is taken as set, while an empty TMPDIR falls back to /tmp.
  return {.wayland = std::getenv("WAYLAND_DISPLAY") != nullptr,
          .search_path = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin",
          .temp_dir = temp != nullptr && *temp != '\0' ? temp : "/tmp"};
}

Json failure_record(std::string_view error) { return Json{{"ok", false}, {"error", error}}; }

Json run(std::string_view mode, const CaptureEnvironment& environment) {
  const std::optional<Kind> kind = kind_of(mode);
  if (!kind) throw Error("Unknown screenshot mode");
  CaptureFile file(environment.temp_dir);
  const ToolRunner tools(environment.search_path);
  const Plan plan = plan_commands(*kind, environment, tools);
  if (plan.cancelled) return cancelled_record();

  // Unset means no tool has settled the outcome yet, true means a picture was taken, and false
  // means an area capture ended without one.
  std::optional<bool> taken;
  bool decided_by_selected_area = false;
  for (std::size_t i = 0; i < plan.commands.size() && !taken; ++i) {
    Command command = plan.commands[i];
    command.push_back(file.path().string());
    const ToolOutcome outcome = tools.run(command);
    if (!outcome.started) continue;
    // For an area, the first tool that starts decides, because asking again with the next tool
    // would undo the user's cancelling. For the full screen, a failing tool just passes the turn
    // to the next one.
    if (*kind == Kind::area) {
      taken = outcome.succeeded;
      // Index 0 is grim with the selected area only when area_already_selected is set. If grim
      // cannot start, a later tool asks the user again, and its failure counts as a cancellation.
      decided_by_selected_area = plan.area_already_selected && i == 0;
    } else if (outcome.succeeded) {
      taken = true;
    }
  }
  if (!taken) throw Error("No working screenshot utility");
  if (decided_by_selected_area && !*taken) throw Error("Screenshot failed");
  if (!*taken) return cancelled_record();

  const Bytes image = file.read();
  // The file was created empty, so a tool that reported success without writing leaves it so.
  // After a tool that did its own selecting this is read as a cancellation, otherwise as a
  // failure.
  if (image.empty()) {
    if (*kind == Kind::area && !decided_by_selected_area) return cancelled_record();
    throw Error("Screenshot failed");
  }
  // Decoding comes before keep, so a file that is not a readable picture is still removed when the
  // error is thrown.
  const DecodedCapture decoded = decode_with_thumbnail(image);
  const std::string sha256 = crypto::sha256_hex(image);
  file.keep();
  std::string path_text = valid_utf8(file.path().string());
  fs_stream::hand_out_file(path_text, fs_stream::PageAccess::read);
  return Json{{"ok", true},
              {"path", std::move(path_text)},
              {"width", decoded.width},
              {"height", decoded.height},
              {"sizeBytes", image.size()},
              {"sha256", sha256},
              {"mime", "image/png"},
              {"base64Preview", base64_encode(decoded.thumbnail_png)}};
}

}  // namespace zun::screenshot
