/*
 * Checks the secret store against a throwaway secret service on its own session bus, where secrets
 * are keyed by service and account. Also checks the fallback to memory inside the process when no
 * bus can be reached.
 */
#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/keyring.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

// Each test runs in a process of its own, so the bus chosen here is the one libsecret uses.
TEST(PlatformSecretStore, RealSecretServiceStoresReplacesAndErases) {
  test::Sandbox sandbox;
  test::TestKeyring keyring(sandbox / "keyring");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress().c_str(), 1);
  // The store is made only after the bus address names the test keyring's bus.
  SystemSecretStore store;
  ASSERT_TRUE(store.connected());
  store.save("Lokka.test", "A", "пароль: 1");
  store.save("Lokka.test", "B", "other");
  EXPECT_EQ(store.find("Lokka.test", "A"), "пароль: 1");
  // Saving under an existing key replaces its secret rather than adding a second one.
  store.save("Lokka.test", "A", "two");
  EXPECT_EQ(store.find("Lokka.test", "A"), "two");
  EXPECT_FALSE(store.find("Lokka", "A")) << "the service is part of the key";
  store.erase("Lokka.test", "A");
  EXPECT_FALSE(store.find("Lokka.test", "A"));
  EXPECT_EQ(store.find("Lokka.test", "B"), "other");
}

TEST(PlatformSecretStore, WithoutASecretServiceSecretsLiveInMemory) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  // With this bus address the store does not connect, yet save, find and erase still behave the
  // same.
  SystemSecretStore store;
  EXPECT_FALSE(store.connected());
  store.save("Lokka.test", "A", "x");
  EXPECT_EQ(store.find("Lokka.test", "A"), "x");
  store.erase("Lokka.test", "A");
  EXPECT_FALSE(store.find("Lokka.test", "A"));
}

}  // namespace
}  // namespace lokka
