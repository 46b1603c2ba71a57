#pragma once
// The one JSON layer of the core. `Json` keeps object keys sorted (results the
// core assembles); `OrderedJson` keeps declaration order (typed records).
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.hpp"

namespace zun {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text; invalid UTF-8 inside strings is replaced, never thrown.
std::string dump_json(const Json& value);
std::string dump_json(const OrderedJson& value);

// Deepest nesting of arrays and objects parse_json accepts.
inline constexpr std::size_t kMaxJsonDepth = 256;

// A text nested deeper than kMaxJsonDepth; its message says so.
class JsonTooDeep : public Error {
 public:
  using Error::Error;
};

// Parses text; throws zun::Error with the reader's description on bad input,
// and refuses nesting deeper than kMaxJsonDepth (JsonTooDeep) before building
// anything.
Json parse_json(std::string_view text);

// A text as it would appear inside a JSON string (quotes, backslashes and
// control characters such as NUL escaped), so an error text quoting a name
// from the page keeps all of it and stays one C string.
std::string escaped_text(std::string_view text);

}  // namespace zun
