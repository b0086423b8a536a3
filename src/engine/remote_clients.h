#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "dav/dav.h"
#include "dav/remote_client.h"

namespace lokka {

// Makes the client of one server from its saved settings.
class RemoteClientFactory {
 public:
  virtual ~RemoteClientFactory() = default;
  // `pin`: the fingerprint of a certificate the user admitted, "" for none;
  // `rule`: whether it only admits what the system refuses, or alone decides.
  virtual std::shared_ptr<RemoteClient> make(const std::string& url, const std::string& user,
                                             const std::string& password, const std::string& pin,
                                             PinRule rule) = 0;
};

// The real one: a WebDAV client.
class DavClients final : public RemoteClientFactory {
 public:
  // `noData`: how long a request may go without a byte (DAV::kNoDataTimeout).
  explicit DavClients(std::chrono::seconds noData = DAV::kNoDataTimeout) : noData_(noData) {}
  std::shared_ptr<RemoteClient> make(const std::string& url, const std::string& user,
                                     const std::string& password, const std::string& pin,
                                     PinRule rule) override;

 private:
  std::chrono::seconds noData_;
};

}  // namespace lokka
