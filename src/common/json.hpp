#pragma once
// The one JSON layer of the core. `Json` keeps object keys sorted (results the
// core assembles); `OrderedJson` keeps declaration order (typed records).
#include <nlohmann/json.hpp>
#include <string>

namespace zun {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text; invalid UTF-8 inside strings is replaced, never thrown.
std::string dump_json(const Json& value);
std::string dump_json(const OrderedJson& value);

// Parses text; throws zun::Error with the reader's description on bad input.
Json parse_json(std::string_view text);

}  // namespace zun
