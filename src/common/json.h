#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Appends values to a JSON text in hand, each written exactly as dumpJson
// writes it, so a large result can be written out piece by piece without
// first building the whole tree.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out);
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void value(const Json& value);
  // Punctuation and keys, as they are.
  void raw(std::string_view text) { out_.append(text); }

 private:
  struct Serializer;
  std::string& out_;
  std::unique_ptr<Serializer> serializer_;
};

// Parses untrusted JSON text. Anything that is not one well-formed JSON value,
// or that nests deeper than `maxDepth`, yields nothing: deep nesting would
// otherwise exhaust the stack when the value is later copied or written out.
// More than `maxValues` values (each array, object and scalar counts) yield
// nothing too, without being built: a value in memory takes many times its text.
std::optional<Json> parseJson(std::string_view text, int maxDepth = 256, std::size_t maxValues = SIZE_MAX);

// An outcome without a value as a reply: null on success, else the error.
Result<Json> nullOr(const Result<void>& outcome);

}  // namespace lokka
