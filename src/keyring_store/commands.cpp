#include "keyring_store/commands.hpp"

#include "commands/app_handle.hpp"
#include "common/error.hpp"
#include "keyring_store/entry_id.hpp"
#include "keyring_store/secret_store.hpp"

namespace zun {
namespace {

// The folder is resolved on every call, then the id is derived from the pair.
struct Entry {
  std::filesystem::path config_dir;
  std::string id;
};

Entry entry_of(const CommandArgs& args, const Injected& injected) {
  const auto service = args.required<std::string>("service");
  const auto key = args.required<std::string>("key");
  if (injected.app == nullptr) throw Error("application folders are unavailable");
  std::filesystem::path folder = injected.app->config_dir();
  return {std::move(folder), keyring_store::id(service, key)};
}

}  // namespace

void register_keyring_store_commands(CommandTable& table) {
  table.add({"keyring_get", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const Entry entry = entry_of(args, injected);
               const std::optional<std::string> secret = keyring_store::get(entry.config_dir, entry.id);
               return secret ? Json(*secret) : Json();
             }});
  table.add({"keyring_set", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto value = args.required<std::string>("value");
               const Entry entry = entry_of(args, injected);
               keyring_store::set(entry.config_dir, entry.id, value);
               return {};
             }});
  table.add({"keyring_delete", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const Entry entry = entry_of(args, injected);
               keyring_store::set(entry.config_dir, entry.id, std::nullopt);
               return {};
             }});
}

}  // namespace zun
