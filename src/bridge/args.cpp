/*
 * Reads typed members from a copy of the request's args object, each reader falling back to its
 * default instead of failing.
 */
#include "bridge/args.h"

namespace lokka {

// A non-object is replaced by an empty object, so find never looks into an array or a scalar.
Args::Args(const Json& args) : args_(args.is_object() ? args : Json::object()) {}

const Json* Args::find(std::string_view key) const {
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string Args::text(std::string_view key) const {
  const Json* value = find(key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> Args::maybeText(std::string_view key) const {
  const Json* value = find(key);
  return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::vector<std::string> Args::list(std::string_view key) const {
  const Json* value = find(key);
  if (!value || !value->is_array()) {
    return {};
  }
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) {
      // One non-string element discards the whole list: ["a", 1] reads as empty, not as ["a"].
      return {};
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

bool Args::flag(std::string_view key, bool fallback) const {
  const Json* value = find(key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace lokka
