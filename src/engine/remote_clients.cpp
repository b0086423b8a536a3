/*
 * DavClients::make builds a WebDAV client from one server's saved settings, passing the no-data
 * timeout given at construction to each client.
 */
#include "engine/remote_clients.h"

#include "dav/dav.h"

namespace lokka {

std::shared_ptr<RemoteClient> DavClients::make(const std::string& url, const std::string& user,
                                               const std::string& password, const std::string& pin,
                                               PinRule rule) {
  return std::make_shared<DAV>(url, user, password, pin, noData_, rule);
}

}  // namespace lokka
