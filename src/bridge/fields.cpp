/*
 * Reads the server and job forms from a request's arguments into the engine's field records.
 */
#include "bridge/fields.h"

namespace lokka {

ServerFields serverFields(const Args& a) {
  return {.id = a.maybeText("id"),
          .name = a.text("name"),
          .url = a.text("url"),
          .user = a.text("user"),
          .password = a.text("password"),
          .pin = a.text("pin")};
}

// Only id, name and time are optional; mirror and daily read false when absent or not a flag.
JobFields jobFields(const Args& a) {
  return {.id = a.maybeText("id"),
          .name = a.maybeText("name"),
          .server = a.text("server"),
          .remote = a.text("remote"),
          .sources = a.list("sources"),
          .mirror = a.flag("mirror", false),
          .daily = a.flag("daily", false),
          .time = a.maybeText("time"),
          .exclude = a.list("exclude")};
}

}  // namespace lokka
