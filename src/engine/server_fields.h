#pragma once

#include <optional>
#include <string>

namespace lokka {

// A server's settings as the user typed them, to save or to try. Members the
// page left out are empty; only the id tells absent (a new record) from "".
struct ServerFields {
  std::optional<std::string> id;
  std::string name;
  std::string url;
  std::string user;
  std::string password;
  std::string pin;
};

}  // namespace lokka
