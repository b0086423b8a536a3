#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace lokka {

// One stored WebDAV server. The password is never part of it: it lives in the keychain.
struct ServerConfig {
  std::string id;
  std::string name;
  std::string url;   // ends with "/"
  std::string user;  // may be empty
  std::string pin;   // SHA-256 of the pinned certificate as hex, or ""

  bool operator==(const ServerConfig&) const = default;
};

// One stored backup job.
struct JobConfig {
  std::string id;
  std::string name;
  std::string server;
  std::string remote;
  std::vector<std::string> sources;
  bool mirror = false;
  bool daily = false;
  std::string time;
  double lastRun = 0;  // milliseconds since 1970, 0 when never run
  std::optional<std::map<std::string, double>> lastReport;
  std::optional<std::vector<std::string>> lastErrors;
  std::optional<std::string> lastFatal;
  // When a run last ended without an error, as lastRun; absent until one has.
  std::optional<double> lastSuccess;
  // Patterns of what the job leaves out; stored only when there are some.
  std::vector<std::string> exclude;

  bool operator==(const JobConfig&) const = default;
};

// Strict decoding: one element that lacks a required member or holds a value
// of another type fails the whole list. Unknown members are ignored.
std::optional<std::vector<ServerConfig>> decodeServers(const Json& json);
std::optional<std::vector<JobConfig>> decodeJobs(const Json& json);

Json encodeServers(const std::vector<ServerConfig>& servers);
Json encodeJobs(const std::vector<JobConfig>& jobs);

}  // namespace lokka
