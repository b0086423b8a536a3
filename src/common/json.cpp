#include "common/json.h"

#include <memory>
#include <string>

#include "common/encoded_json.h"

namespace lokka {

namespace {

// Marks a binary value as JSON text written ahead; the page never receives
// binary values of its own.
constexpr std::uint64_t kEncodedText = 0x4a534f4e;

}  // namespace

std::string dumpJson(const Json& value) {
  if (auto text = encodedTextOf(value)) {
    return std::string(*text);
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string_view> encodedTextOf(const Json& value) {
  if (value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kEncodedText) {
    const auto& text = value.get_binary();
    return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
  }
  return std::nullopt;
}

Json encodedJson(const Json& value) { return encodedText(dumpJson(value)); }

JsonText takeJsonText(Json&& value) {
  if (encodedTextOf(value)) {
    auto bytes = std::make_shared<const Json::binary_t::container_type>(std::move(value.get_binary()));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return {std::move(bytes), text};
  }
  auto written = std::make_shared<const std::string>(dumpJson(value));
  const std::string_view text(*written);
  return {std::move(written), text};
}

Json encodedText(std::string_view text) {
  return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kEncodedText);
}

// The library's own writer, the one dump() uses, so the bytes cannot differ.
struct JsonWriter::Serializer {
  explicit Serializer(std::string& out)
      : serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                   Json::error_handler_t::replace) {}
  nlohmann::detail::serializer<Json> serializer;
};

JsonWriter::JsonWriter(std::string& out) : out_(out), serializer_(std::make_unique<Serializer>(out)) {}

JsonWriter::~JsonWriter() = default;

void JsonWriter::value(const Json& value) {
  serializer_->serializer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
}

std::optional<Json> parseJson(std::string_view text, int maxDepth, std::size_t maxValues) {
  bool tooLarge = false;
  std::size_t values = 0;
  // The callback sees every value as it is parsed; refusing all from the
  // first one past a limit keeps the parser from building the rest at all.
  Json::parser_callback_t limit = [&](int depth, Json::parse_event_t event, Json&) {
    if (depth > maxDepth) {
      tooLarge = true;
    }
    if ((event == Json::parse_event_t::value || event == Json::parse_event_t::object_start ||
         event == Json::parse_event_t::array_start) &&
        ++values > maxValues) {
      tooLarge = true;
    }
    return !tooLarge;
  };
  Json parsed = Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
  if (tooLarge || parsed.is_discarded()) {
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
