/*
 * Converts the stored server and job lists between Json and ServerConfig or JobConfig. Decoding is
 * strict: each required member must exist with the exact JSON type, optional ones may be absent or
 * null, and one bad element makes decodeList give nothing for the whole list. Encoding writes
 * every required member and adds an optional one only when it holds a value, so a round trip keeps
 * absent members absent.
 */
#include "engine/config.h"

namespace lokka {

namespace {

// Each reader takes a required member, or fails when it is missing or of another type.
bool readText(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool readFlag(const Json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) {
    return false;
  }
  out = it->get<bool>();
  return true;
}

bool readNumber(const Json& value, double& out) {
  if (!value.is_number()) {
    return false;
  }
  // Any JSON number, integer or not, is read as a double.
  out = value.get<double>();
  return true;
}

bool readTextList(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) {
    return false;
  }
  out.clear();
  for (const auto& item : value) {
    if (!item.is_string()) {
      return false;
    }
    out.push_back(item.get<std::string>());
  }
  return true;
}

// An optional member that is absent or null reads as absent; any other value must decode.
template <class T, class Read>
bool readOptional(const Json& object, const char* key, std::optional<T>& out, Read read) {
  auto it = object.find(key);
  // A null value clears the optional the same as a missing key.
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  // Decodes into a temporary, so a failing read leaves out as it was.
  T value{};
  if (!read(*it, value)) {
    return false;
  }
  out = std::move(value);
  return true;
}

bool readReport(const Json& value, std::map<std::string, double>& out) {
  if (!value.is_object()) {
    return false;
  }
  for (const auto& [key, number] : value.items()) {
    // out[key] creates the entry before its value is checked, so a failure can leave a partly
    // filled map; the caller then drops the whole job.
    if (!readNumber(number, out[key])) {
      return false;
    }
  }
  return true;
}

std::optional<ServerConfig> decodeServer(const Json& object) {
  ServerConfig server;
  if (object.is_object() && readText(object, "id", server.id) && readText(object, "name", server.name) &&
      readText(object, "url", server.url) && readText(object, "user", server.user) &&
      readText(object, "pin", server.pin)) {
    return server;
  }
  return std::nullopt;
}

std::optional<JobConfig> decodeJob(const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  JobConfig job;
  auto sources = object.find("sources");
  auto lastRun = object.find("lastRun");
  // One chain that stops at the first failure; sources and lastRun are looked up first because
  // readTextList and readNumber take a value, not an object and a key.
  bool ok = readText(object, "id", job.id) && readText(object, "name", job.name) &&
            readText(object, "server", job.server) && readText(object, "remote", job.remote) &&
            sources != object.end() && readTextList(*sources, job.sources) &&
            readFlag(object, "mirror", job.mirror) && readFlag(object, "daily", job.daily) &&
            readText(object, "time", job.time) && lastRun != object.end() &&
            readNumber(*lastRun, job.lastRun) &&
            readOptional(object, "lastReport", job.lastReport, readReport) &&
            readOptional(object, "lastErrors", job.lastErrors, readTextList) &&
            readOptional(object, "lastFatal", job.lastFatal, [](const Json& value, std::string& out) {
              if (!value.is_string()) {
                return false;
              }
              out = value.get<std::string>();
              return true;
            });
  // exclude goes through a local optional because the job keeps a plain vector: absent or null
  // becomes empty.
  std::optional<std::vector<std::string>> exclude;
  ok = ok && readOptional(object, "exclude", exclude, readTextList) &&
       readOptional(object, "lastSuccess", job.lastSuccess, readNumber);
  if (!ok) {
    return std::nullopt;
  }
  job.exclude = exclude.value_or(std::vector<std::string>{});
  return job;
}

template <class T, class Decode>
std::optional<std::vector<T>> decodeList(const Json& json, Decode decode) {
  if (!json.is_array()) {
    return std::nullopt;
  }
  std::vector<T> list;
  // An element that fails to decode makes the whole list nothing, not a shorter list.
  list.reserve(json.size());
  for (const auto& element : json) {
    auto item = decode(element);
    if (!item) {
      return std::nullopt;
    }
    list.push_back(std::move(*item));
  }
  return list;
}

}  // namespace

std::optional<std::vector<ServerConfig>> decodeServers(const Json& json) {
  return decodeList<ServerConfig>(json, decodeServer);
}

std::optional<std::vector<JobConfig>> decodeJobs(const Json& json) {
  return decodeList<JobConfig>(json, decodeJob);
}

Json encodeServers(const std::vector<ServerConfig>& servers) {
  Json list = Json::array();
  for (const auto& server : servers) {
    list.push_back({{"id", server.id},
                    {"name", server.name},
                    {"url", server.url},
                    {"user", server.user},
                    {"pin", server.pin}});
  }
  return list;
}

Json encodeJobs(const std::vector<JobConfig>& jobs) {
  Json list = Json::array();
  for (const auto& job : jobs) {
    Json object = {{"id", job.id},         {"name", job.name},       {"server", job.server},
                   {"remote", job.remote}, {"sources", job.sources}, {"mirror", job.mirror},
                   {"daily", job.daily},   {"time", job.time},       {"lastRun", job.lastRun}};
    if (job.lastReport) {
      object["lastReport"] = *job.lastReport;
    }
    if (job.lastErrors) {
      object["lastErrors"] = *job.lastErrors;
    }
    if (job.lastFatal) {
      object["lastFatal"] = *job.lastFatal;
    }
    if (job.lastSuccess) {
      object["lastSuccess"] = *job.lastSuccess;
    }
    // An empty exclude list is left out, and it decodes back to empty.
    if (!job.exclude.empty()) {
      object["exclude"] = job.exclude;
    }
    list.push_back(std::move(object));
  }
  return list;
}

}  // namespace lokka
