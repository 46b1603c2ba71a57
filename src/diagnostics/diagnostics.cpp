#include "diagnostics/diagnostics.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "fs_stream/file_chunks.hpp"
#include "keyring_store/secret_store.hpp"
#include "local_agent/local_hermes.hpp"
#include "shell/app_config.hpp"

namespace zun {
namespace {

// A fresh folder in the system's temporary directory, removed with all it
// holds however the run ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) throw Error(error.message());
    std::string pattern = (base / "zun-self-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw Error(std::strerror(errno) + std::string(" (os error ") + std::to_string(errno) + ")");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

Json diagnostics() {
  const ScratchFolder folder;
  // The folder stands in for the configuration folder: the user's vault is never touched.
  keyring_store::probe(folder.path());
  fs_stream::probe(folder.path() / "stream");
  const Json config = parse_json(kConfigDocument);
  const Json identifier = config.value("identifier", Json());
  if (!identifier.is_string()) throw Error("the configuration has no identifier");
  return Json{{"identifier", identifier},
              {"keyring", "ok"},
              {"localHermes", local_hermes::detect()},
              {"self_test", "ok"},
              {"stream", "ok"}};
}

}  // namespace zun
