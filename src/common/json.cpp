#include "common/json.h"

namespace lokka {

std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parseJson(std::string_view text, int maxDepth) {
  bool tooDeep = false;
  // The callback sees every value as it is parsed; stopping at the first one
  // past the limit keeps the parser from building the deep part at all.
  Json::parser_callback_t limit = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > maxDepth) {
      tooDeep = true;
    }
    return !tooDeep;
  };
  Json parsed = Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
  if (tooDeep || parsed.is_discarded()) {
    return std::nullopt;
  }
  return parsed;
}

Result<Json> nullOr(const Result<void>& outcome) {
  if (!outcome) {
    return outcome.error();
  }
  return Json(nullptr);
}

}  // namespace lokka
