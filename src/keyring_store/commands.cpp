/*
 * Registers the commands that read, set and delete a stored secret. They decode their arguments,
 * turn service and key into an entry id beside the current config folder, and pass both to the
 * secret store, keeping no state between calls.
 */
#include "keyring_store/commands.hpp"

#include "commands/app_handle.hpp"
#include "common/error.hpp"
#include "keyring_store/entry_id.hpp"
#include "keyring_store/secret_store.hpp"

namespace zun {
namespace {

// The pair names the entry; the folder is resolved on every call, then the id
// is derived from the pair.
struct Pair {
  std::string service;
  std::string key;
};

struct Entry {
  std::filesystem::path config_dir;
  std::string id;
};

// Decoded first, so a call missing several keys names "service" before "value".
Pair pair_of(const CommandArgs& args) {
  auto service = args.required<std::string>("service");
  auto key = args.required<std::string>("key");
  return {std::move(service), std::move(key)};
}

Entry entry_of(const Pair& pair, const Injected& injected) {
  // Thrown before the folder or id is worked out, so no command reaches the store without an
  // application.
  if (injected.app == nullptr) throw Error("application folders are unavailable");
  std::filesystem::path folder = injected.app->config_dir();
  return {std::move(folder), keyring_store::id(pair.service, pair.key)};
}

}  // namespace

void register_keyring_store_commands(CommandTable& table) {
  table.add({"keyring_get", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const Entry entry = entry_of(pair_of(args), injected);
               const std::optional<std::string> secret = keyring_store::get(entry.config_dir, entry.id);
               // A missing secret is an ordinary answer, a default Json value, and not an error.
               return secret ? Json(*secret) : Json();
             }});
  table.add({"keyring_set", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const Pair pair = pair_of(args);
               // Decoded before entry_of, so a missing "value" is reported ahead of an unavailable
               // application and nothing is stored.
               const auto value = args.required<std::string>("value");
               const Entry entry = entry_of(pair, injected);
               keyring_store::set(entry.config_dir, entry.id, value);
               return {};
             }});
  table.add({"keyring_delete", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const Entry entry = entry_of(pair_of(args), injected);
               // Deletion is a set() without a value, so both kinds of change enter the store
               // through one function.
               keyring_store::set(entry.config_dir, entry.id, std::nullopt);
               return {};
             }});
}

}  // namespace zun
