#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lokka {

// A backup job as the user set it up. An absent id makes a new job; an absent
// name or time takes the job's default, while "" stays as given.
struct JobFields {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::string server;
  std::string remote;
  std::vector<std::string> sources;
  bool mirror = false;
  bool daily = false;
  std::optional<std::string> time;
  std::vector<std::string> exclude;
};

}  // namespace lokka
