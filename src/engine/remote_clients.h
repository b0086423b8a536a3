#pragma once

#include <memory>
#include <string>

#include "dav/remote_client.h"

namespace lokka {

// Makes the client of one server from its saved settings.
class RemoteClientFactory {
 public:
  virtual ~RemoteClientFactory() = default;
  // `pin`: the fingerprint of a certificate the user admitted, "" for none.
  virtual std::shared_ptr<RemoteClient> make(const std::string& url, const std::string& user,
                                             const std::string& password, const std::string& pin) = 0;
};

// The real one: a WebDAV client.
class DavClients final : public RemoteClientFactory {
 public:
  std::shared_ptr<RemoteClient> make(const std::string& url, const std::string& user,
                                     const std::string& password, const std::string& pin) override;
};

}  // namespace lokka
