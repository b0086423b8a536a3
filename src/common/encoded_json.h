#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "common/json.h"

namespace lokka {

// A value already written out as JSON text, carried as a Json until it is
// sent: dumpJson gives that text back unchanged. A worker that builds a large
// result (a listing of 100,000 entries) encodes it where it is, so the main
// loop only passes a string on instead of writing and freeing the whole tree.
// Such a value is only written out, never looked into, and only a whole
// reply may be one.
Json encodedJson(const Json& value);
// The same for text already written, which must be one JSON value.
Json encodedText(std::string_view text);
// The text a value made by either holds, to be written out from where it
// lies; none for any other value.
std::optional<std::string_view> encodedTextOf(const Json& value);

// A value's JSON text with what keeps it alive.
struct JsonText {
  std::shared_ptr<const void> owner;
  std::string_view text;
};
// The text of an encoded value is moved out of it, not copied (the value is
// left empty); any other value is written out.
JsonText takeJsonText(Json&& value);

}  // namespace lokka
