/*
 * Works out where the hub is and which certificate pin applies. A usable test address wins and
 * carries no pin; otherwise "hub.json" is read from the first resource folder that has one, capped
 * at 64 KiB, and parsed into a HubConfig. Every address, test or configured, must pass
 * isHubAddress.
 */
#include "account/hub_config.h"

#include <glib.h>

#include <fstream>
#include <memory>

#include "common/json.h"

namespace lokka {

namespace {

// 64 KiB; a larger resource reads as nothing.
constexpr std::streamsize kMaxResourceBytes = std::streamsize{64} << 10;

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  // One byte past the limit is read, so a file of exactly 65536 bytes is kept while one of 65537
  // shows gcount 65537 and is refused.
  std::string text(static_cast<size_t>(kMaxResourceBytes) + 1, '\0');
  file.read(text.data(), kMaxResourceBytes + 1);
  if (file.bad() || file.gcount() > kMaxResourceBytes) {
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(file.gcount()));
  return text;
}

}  // namespace

// GLib's parser, not curl's: the address is checked at start, and curl is
// loaded only when a request needs it.
bool isHubAddress(std::string_view text) {
  const std::string copy(text);
  // Any whitespace anywhere makes the address unusable, whatever GLib would make of it.
  if (copy.empty() || copy.find_first_of(" \t\r\n") != std::string::npos) {
    return false;
  }
  GUri* uri = g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) {
    return false;
  }
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool usable = scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host;
  g_uri_unref(uri);
  return usable;
}

std::optional<HubConfig> hubConfigFromText(std::string_view text) {
  auto json = parseJson(text, 8, 1000);
  if (!json || !json->is_object()) {
    return std::nullopt;
  }
  // Every member must be a string, so the get<std::string> calls below cannot throw.
  for (const auto& member : json->items()) {
    if (!member.value().is_string()) {
      return std::nullopt;
    }
  }
  auto url = json->find("url");
  auto fingerprint = json->find("fingerprint");
  if (url == json->end() || fingerprint == json->end() || !isHubAddress(url->get<std::string>())) {
    return std::nullopt;
  }
  return HubConfig{url->get<std::string>(), fingerprint->get<std::string>()};
}

std::optional<HubConfig> findHubConfig(const std::optional<std::string>& testUrl,
                                       const std::vector<std::filesystem::path>& resourceFolders) {
  if (testUrl && isHubAddress(*testUrl)) {
    return HubConfig{*testUrl, ""};
  }
  for (const auto& folder : resourceFolders) {
    std::error_code error;
    const auto path = folder / "hub.json";
    // The error_code overload turns an unreadable folder into "absent" instead of throwing, and
    // the search moves on.
    if (!std::filesystem::exists(path, error)) {
      continue;
    }
    auto text = readSmallFile(path);
    // Only the first folder holding the file counts: if that file is broken or too big, the result
    // is nothing and later folders are not tried.
    return text ? hubConfigFromText(*text) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace lokka
