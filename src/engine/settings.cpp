/*
 * Settings reads the file once at construction. Reads look in the stored object first, then in the
 * registered defaults. Each change rewrites the whole stored object to the file.
 */
#include "engine/settings.h"

#include <system_error>

namespace lokka {

Settings::Settings(std::filesystem::path file) : file_(std::move(file)) {
  auto json = file_.read();
  // A file that cannot be read leaves an empty object, and content that is not an object is
  // refused and not loaded.
  if (json && json->is_object()) {
    stored_ = std::move(*json);
  } else if (json) {
    file_.refuse();
  }
}

void Settings::registerDefaults(const Json& defaults) {
  for (const auto& [key, value] : defaults.items()) {
    // Registering the same key again replaces the earlier default.
    defaults_[key] = value;
  }
}

Json Settings::value(const std::string& key) const {
  if (auto it = stored_.find(key); it != stored_.end()) {
    return *it;
  }
  if (auto it = defaults_.find(key); it != defaults_.end()) {
    return *it;
  }
  return nullptr;
}

std::string Settings::text(const std::string& key) const {
  // A stored value of the wrong type falls through to the default: stored 5 with default "a" gives
  // "a".
  if (auto it = stored_.find(key); it != stored_.end() && it->is_string()) {
    return it->get<std::string>();
  }
  if (auto it = defaults_.find(key); it != defaults_.end() && it->is_string()) {
    return it->get<std::string>();
  }
  return {};
}

bool Settings::flag(const std::string& key) const {
  if (auto it = stored_.find(key); it != stored_.end() && it->is_boolean()) {
    return it->get<bool>();
  }
  if (auto it = defaults_.find(key); it != defaults_.end() && it->is_boolean()) {
    return it->get<bool>();
  }
  return false;
}

void Settings::store(const std::string& key, Json value) {
  stored_[key] = std::move(value);
  save();
}

void Settings::remove(const std::string& key) {
  // Removing a key that is not stored writes nothing.
  if (stored_.erase(key) > 0) {
    save();
  }
}

void Settings::save() {
  std::error_code error;
  // The error code keeps a failed directory creation from throwing, and the write is tried anyway.
  std::filesystem::create_directories(file_.path().parent_path(), error);
  file_.write(stored_);
}

}  // namespace lokka
