#include "account/hub_config.h"

#include <curl/curl.h>

#include <fstream>
#include <memory>

#include "common/json.h"

namespace lokka {

namespace {

constexpr std::streamsize kMaxResourceBytes = 64 * 1024;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) {
    return std::nullopt;
  }
  std::string copy = text;
  curl_free(text);
  return copy;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::string text(static_cast<size_t>(kMaxResourceBytes) + 1, '\0');
  file.read(text.data(), kMaxResourceBytes + 1);
  if (file.bad() || file.gcount() > kMaxResourceBytes) {
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(file.gcount()));
  return text;
}

}  // namespace

bool isHubAddress(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  const std::string copy(text);
  if (!url || copy.empty() || copy.find_first_of(" \t\r\n") != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  return scheme == "https" && host && !host->empty();
}

std::optional<HubConfig> hubConfigFromText(std::string_view text) {
  auto json = parseJson(text, 8, 1000);
  if (!json || !json->is_object()) {
    return std::nullopt;
  }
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
    if (!std::filesystem::exists(path, error)) {
      continue;
    }
    auto text = readSmallFile(path);
    return text ? hubConfigFromText(*text) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace lokka
