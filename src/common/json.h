#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lokka {

using Json = nlohmann::json;

// Compact JSON text. Strings that are not valid UTF-8 (file names can be)
// come out with U+FFFD in place of the bad bytes instead of failing.
std::string dumpJson(const Json& value);

// Parses untrusted JSON text. Anything that is not one well-formed JSON value,
// or that nests deeper than `maxDepth`, yields nothing: deep nesting would
// otherwise exhaust the stack when the value is later copied or written out.
// More than `maxValues` values (each array, object and scalar counts) yield
// nothing too, without being built: a value in memory takes many times its text.
std::optional<Json> parseJson(std::string_view text, int maxDepth = 256, std::size_t maxValues = SIZE_MAX);

// An outcome without a value as a reply: null on success, else the error.
Result<Json> nullOr(const Result<void>& outcome);

}  // namespace lokka
