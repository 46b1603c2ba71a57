/*
 * Finds a command's arguments in its JSON record and converts them to C++ types. Lookup settles
 * whether a key is present, and the convert specialisations then check the type and range. Both
 * report problems through fail, which puts the key and the command name into one message form.
 * Numbers are accepted only when they fit exactly, without wrapping or truncation.
 */
#include "commands/command_args.hpp"

#include <limits>

namespace zun {
namespace {

// Lookup returns a reference, so the null for an absent key needs an object that outlives the
// call.
const Json& null_json() {
  static const Json kNull;
  return kNull;
}

}  // namespace

// Ends in a throw on every call, and callers rely on that by having no return after it.
void CommandArgs::fail(std::string_view key, std::string_view reason) const {
  throw Error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

const Json& CommandArgs::lookup(std::string_view key, bool required) const {
  // Without a record even an optional key fails, since a bytes payload has no keys to look up.
  if (record_ == nullptr) {
    fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  if (record_->is_object()) {
    const auto found = record_->find(key);
    if (found != record_->end()) return *found;  // a null for a required key fails in conversion
  }
  // A record that is not an object ends here as well, as if the key were missing: required keys
  // fail and optional ones read as null.
  if (required) fail(key, "command " + command_ + " missing required key " + std::string(key));
  return null_json();
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Dumping the string adds quotes and escapes, so control characters do not enter the message
    // raw.
    case Json::value_t::string: return "string " + dump_json(value);
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + dump_json(value) + "`";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    default: return "value";
  }
}

template <>
std::string CommandArgs::convert<std::string>(std::string_view key, const Json& value) const {
  return std::string(convert<std::string_view>(key, value));
}

template <>
std::string_view CommandArgs::convert<std::string_view>(std::string_view key, const Json& value) const {
  if (!value.is_string()) fail(key, "invalid type: " + describe_json_value(value) + ", expected a string");
  // The view points into the record's own string and is valid only while that record lives
  // unchanged; the std::string version copies it.
  return value.get_ref<const std::string&>();
}

template <>
bool CommandArgs::convert<bool>(std::string_view key, const Json& value) const {
  if (!value.is_boolean()) fail(key, "invalid type: " + describe_json_value(value) + ", expected a boolean");
  return value.get<bool>();
}

namespace {

template <class T>
std::optional<T> as_unsigned(const Json& value) {
  // Unsigned is tested first because is_number_integer is also true for unsigned values, and
  // reading those as int64 would turn large ones negative.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // The sign is checked before the cast: -1 would become 18446744073709551615 and pass as a u64.
    if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
  }
  return std::nullopt;
}

}  // namespace

template <>
std::uint64_t CommandArgs::convert<std::uint64_t>(std::string_view key, const Json& value) const {
  if (auto n = as_unsigned<std::uint64_t>(value)) return *n;
  const char* kind = value.is_number_integer() ? "invalid value: " : "invalid type: ";
  fail(key, kind + describe_json_value(value) + ", expected u64");
}

template <>
std::uint32_t CommandArgs::convert<std::uint32_t>(std::string_view key, const Json& value) const {
  if (auto n = as_unsigned<std::uint32_t>(value)) return *n;
  // Tells a number out of range from a wrong type. For a u32, 4294967296 is an invalid value,
  // while 5.0 is an invalid type even though it is whole.
  const char* kind = (value.is_number_integer() || value.is_number_unsigned()) ? "invalid value: " : "invalid type: ";
  fail(key, kind + describe_json_value(value) + ", expected u32");
}

template <>
Json CommandArgs::convert<Json>(std::string_view, const Json& value) const {
  // Nothing is checked here, so an explicit null passes as a value.
  return value;
}

}  // namespace zun
