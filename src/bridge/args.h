#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace lokka {

// A request's "args". Arguments are never refused for their type: a missing
// member or one of another type reads as the reader's default.
class Args {
 public:
  // Anything but an object counts as an empty object.
  explicit Args(const Json& args);

  // The member's string, else "".
  std::string text(std::string_view key) const;
  // The member's string, else nothing, for where "" and absent differ.
  std::optional<std::string> maybeText(std::string_view key) const;
  // The member when it is an array of strings only, else empty.
  std::vector<std::string> list(std::string_view key) const;
  // The member when it is a boolean, else `fallback`.
  bool flag(std::string_view key, bool fallback) const;
  // The member, or null when there is none.
  const Json* find(std::string_view key) const;
  // The whole object, for operations that read it themselves.
  const Json& all() const { return args_; }

 private:
  Json args_;
};

}  // namespace lokka
