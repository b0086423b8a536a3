#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lokka {

// Where the hub is and which certificate it must present.
struct HubConfig {
  std::string url;          // used as written; request paths are appended to it
  std::string fingerprint;  // SHA-256 of the hub's certificate, or "" for the system's trust
};

// Whether `text` can be the hub's address: an https URL with a host. Plain
// http is refused: the token and the storage password would travel in the clear.
bool isHubAddress(std::string_view text);

// The hub resource's text: one object of string members with a usable "url"
// and a "fingerprint"; anything else is nothing.
std::optional<HubConfig> hubConfigFromText(std::string_view text);

// The test address when it is usable (with no pin: the system's trust
// decides); else "hub.json" from the first resource folder that holds one.
std::optional<HubConfig> findHubConfig(const std::optional<std::string>& testUrl,
                                       const std::vector<std::filesystem::path>& resourceFolders);

}  // namespace lokka
