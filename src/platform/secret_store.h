#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lokka {

// Secrets keyed by the pair (service, account). Writes and deletions fail
// silently; a failed read is nothing. Main loop only; each call is at most a
// short D-Bus round trip and never asks the user anything (no unlock prompt).
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual std::optional<std::string> find(const std::string& service, const std::string& account) = 0;
  // Replaces any secret stored under the pair.
  virtual void save(const std::string& service, const std::string& account, const std::string& secret) = 0;
  virtual void erase(const std::string& service, const std::string& account) = 0;
};

// Secrets kept for the life of the process only; nothing reaches the disk.
class MemorySecretStore final : public SecretStore {
 public:
  std::optional<std::string> find(const std::string& service, const std::string& account) override;
  void save(const std::string& service, const std::string& account, const std::string& secret) override;
  void erase(const std::string& service, const std::string& account) override;

 private:
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

// The desktop's Secret Service (GNOME Keyring, KWallet, …) through libsecret.
// When no Secret Service answers on first use, secrets live in memory for the
// rest of the process instead.
class SystemSecretStore final : public SecretStore {
 public:
  SystemSecretStore();
  ~SystemSecretStore() override;

  std::optional<std::string> find(const std::string& service, const std::string& account) override;
  void save(const std::string& service, const std::string& account, const std::string& secret) override;
  void erase(const std::string& service, const std::string& account) override;

  // Whether the Secret Service answered (connects on first call).
  bool connected();

 private:
  struct Connection;
  Connection* connection();

  std::unique_ptr<Connection> connection_;
  bool tried_ = false;
  MemorySecretStore fallback_;
};

}  // namespace lokka
