#pragma once

namespace lokka {

// How a server's pin counts. The user's own servers take the system's word
// first, and a pin only admits a leaf the system refuses. The hub's storage
// holds the hub's password, so there a set pin is the whole verdict, as it is
// for the hub itself: a leaf the system trusts is refused when it differs.
enum class PinRule {
  admitsRefused,
  alone,
};

}  // namespace lokka
