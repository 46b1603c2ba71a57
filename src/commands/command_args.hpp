#pragma once
// Taking one command's arguments out of the JSON record the page sent, with
// the exact failure texts the page relies on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/json.hpp"

namespace zun {

class CommandArgs {
 public:
  // `record` is null when the call carried a raw byte payload instead of JSON.
  CommandArgs(std::string command, const Json* record) : command_(std::move(command)), record_(record) {}

  const std::string& command() const { return command_; }

  template <class T>
  T required(std::string_view key) const {
    const Json& value = lookup(key, /*required=*/true);
    return convert<T>(key, value);
  }

  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json& value = lookup(key, /*required=*/false);
    if (value.is_null()) return std::nullopt;
    return convert<T>(key, value);
  }

  // The raw member for records with their own decoder (null when missing).
  const Json& raw(std::string_view key, bool required) const { return lookup(key, required); }

  // Wraps a decoding failure of `key` in the one argument-error text.
  [[noreturn]] void fail(std::string_view key, std::string_view reason) const;

 private:
  const Json& lookup(std::string_view key, bool required) const;

  template <class T>
  T convert(std::string_view key, const Json& value) const;

  std::string command_;
  const Json* record_;
};

// Describes a JSON value for type-mismatch texts, e.g. `string "5"`.
std::string describe_json_value(const Json& value);

template <>
std::string CommandArgs::convert<std::string>(std::string_view key, const Json& value) const;
// A view into the record, for large texts read once within the body.
template <>
std::string_view CommandArgs::convert<std::string_view>(std::string_view key, const Json& value) const;
template <>
bool CommandArgs::convert<bool>(std::string_view key, const Json& value) const;
template <>
std::uint64_t CommandArgs::convert<std::uint64_t>(std::string_view key, const Json& value) const;
template <>
std::uint32_t CommandArgs::convert<std::uint32_t>(std::string_view key, const Json& value) const;
template <>
Json CommandArgs::convert<Json>(std::string_view key, const Json& value) const;

}  // namespace zun
