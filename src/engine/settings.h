#pragma once

#include <filesystem>
#include <string>

#include "common/json.h"
#include "engine/config_file.h"

namespace lokka {

// A persistent key-value store with registered defaults, kept as one JSON
// object in a file. Registered defaults only answer reads of keys that hold
// no value; they are never written. Other keys in the file are kept as they are.
class Settings {
 public:
  explicit Settings(std::filesystem::path file);

  void registerDefaults(const Json& defaults);

  // The stored text, or the registered default when none is stored as text.
  std::string text(const std::string& key) const;
  // The stored boolean, or the registered default when none is stored as one.
  bool flag(const std::string& key) const;
  // The stored value, else the default, else null.
  Json value(const std::string& key) const;

  // Both write the file at once; a failed write is not reported.
  void store(const std::string& key, Json value);
  void remove(const std::string& key);

 private:
  void save();

  ConfigFile file_;
  Json stored_ = Json::object();
  Json defaults_ = Json::object();
};

}  // namespace lokka
