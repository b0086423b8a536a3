#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lokka {

// Where the engine keeps its files, as the process environment decides.
struct Environment {
  // On when LOKKA_SUPPORT is set (even to ""): own support folder, settings
  // suite and keychain service, so tests never touch the user's own.
  bool testMode = false;
  std::filesystem::path support;        // holds servers.json, jobs.json, backup state
  std::filesystem::path settingsFile;   // the settings suite's file
  std::filesystem::path bookmarksFile;  // the desktop's shared folder bookmarks
  std::filesystem::path openedFiles;    // copies of remote files opened in programs, in the user's cache
  std::optional<std::string> hubUrl;    // LOKKA_HUB_URL
  // How long a server may send nothing before a request fails with "Сервер
  // не отвечает": LOKKA_NO_DATA_TIMEOUT in whole seconds (1 to 86400), else 60.
  std::chrono::seconds noDataTimeout{60};
  // How long a transfer's wait before it tries again lasts against the time
  // it shows: LOKKA_RETRY_DELAY_SCALE, a decimal from 0 to 1 (tests), else 1.
  double retryScale = 1.0;
  // The keychain service of server passwords.
  std::string passwordService = "Lokka";
  // The keychain service of the hub token and identity.
  std::string accountService = "Quorvel";
  // Where "hub.json" is looked for; none in tests that build their own.
  std::vector<std::filesystem::path> resources;

  static Environment fromProcess();
};

}  // namespace lokka
