#include "common/encoded_json.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json.h"

namespace lokka {
namespace {

// A listing encoded on a worker is handed on where it lies: its text is moved
// out, not copied; any other value is written out as dumpJson writes it.
TEST(EncodedJson, TakingTheTextMovesAnEncodedValueAndWritesAnyOther) {
  Json listing = encodedJson(Json{{"entries", Json::array({"a", "ё"})}});
  const void* where = encodedTextOf(listing)->data();
  const JsonText moved = takeJsonText(std::move(listing));
  EXPECT_EQ(moved.text, R"({"entries":["a","ё"]})");
  EXPECT_EQ(static_cast<const void*>(moved.text.data()), where);

  const Json plain{{"count", 2}};
  const JsonText written = takeJsonText(Json(plain));
  EXPECT_EQ(written.text, dumpJson(plain));
  EXPECT_TRUE(written.owner);
}

}  // namespace
}  // namespace lokka
