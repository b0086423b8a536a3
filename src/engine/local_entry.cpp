#include "engine/local_entry.h"

#include <glib.h>

#include <memory>

namespace lokka {

void takeProperties(LocalEntry& entry, const struct stat& info) {
  entry.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
  entry.mtimeMs =
      static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + static_cast<double>(info.st_mtim.tv_nsec) / 1e6;
}

Json entryJson(LocalEntry entry) {
  Json object = Json::object();
  object["name"] = displayText(std::move(entry.name));
  object["path"] = displayText(std::move(entry.path));
  object["dir"] = entry.dir;
  object["size"] = entry.size;
  object["mtime"] = entry.mtimeMs;
  return object;
}

std::string displayText(std::string bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return bytes;
  }
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
  return valid.get();
}

std::string childPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') {
    return folder + name;
  }
  return folder + "/" + name;
}

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace lokka
