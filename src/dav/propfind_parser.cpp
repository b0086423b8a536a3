#include "dav/propfind_parser.h"

#include <expat.h>

#include <climits>

#include "dav/http_date.h"

namespace lokka {
namespace {

// Separates the namespace URI from the local name in expat's element names;
// it cannot occur in a local name.
constexpr char kNamespaceSeparator = '|';

// One pass over the short name, inline: a listing has some twenty elements
// per entry, and two library calls each were a tenth of the parse.
std::string_view localName(const XML_Char* name) {
  const char* local = name;
  const char* at = name;
  for (; *at != '\0'; ++at) {
    if (*at == kNamespaceSeparator) {
      local = at + 1;
    }
  }
  return {local, static_cast<size_t>(at - local)};
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// The elements the reader acts on, told apart by length first: every
// element of a listing passes here.
enum class Element : uint8_t { other, response, collection, href, size, modified, free };

Element elementOf(std::string_view name) {
  switch (name.size()) {
    case 4:
      return name == "href" ? Element::href : Element::other;
    case 8:
      return name == "response" ? Element::response : Element::other;
    case 10:
      return name == "collection" ? Element::collection : Element::other;
    case 15:
      return name == "getlastmodified" ? Element::modified : Element::other;
    case 16:
      return name == "getcontentlength" ? Element::size : Element::other;
    case 21:
      return name == "quota-available-bytes" ? Element::free : Element::other;
    default:
      return Element::other;
  }
}

// The elements whose text becomes a value.
bool isValue(Element element) {
  return element == Element::href || element == Element::size || element == Element::modified ||
         element == Element::free;
}

}  // namespace

struct PropfindParser::Expat {
  struct Free {
    void operator()(XML_Parser handle) const { XML_ParserFree(handle); }
  };
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, Free> parser;
};

PropfindParser::PropfindParser() : expat_(std::make_unique<Expat>()) {
  expat_->parser.reset(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!expat_->parser) {
    failed_ = true;
    return;
  }
  XML_Parser parser = expat_->parser.get();
  XML_SetUserData(parser, this);
  // No handler for external entities: expat then never fetches one.
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(
      parser,
      [](void* self, const XML_Char* name, const XML_Char**) {
        static_cast<PropfindParser*>(self)->start(localName(name));
      },
      [](void* self, const XML_Char*) { static_cast<PropfindParser*>(self)->end(); });
  XML_SetCharacterDataHandler(parser, [](void* self, const XML_Char* data, int length) {
    static_cast<PropfindParser*>(self)->append(data, static_cast<size_t>(length));
  });
}

PropfindParser::~PropfindParser() = default;

void PropfindParser::feed(std::string_view bytes) {
  // expat takes int lengths; feed large buffers in pieces.
  while (!failed_ && !bytes.empty()) {
    auto piece = bytes.substr(0, INT_MAX / 2);
    if (XML_Parse(expat_->parser.get(), piece.data(), static_cast<int>(piece.size()), XML_FALSE) !=
        XML_STATUS_OK) {
      failed_ = true;
    }
    bytes.remove_prefix(piece.size());
  }
}

std::vector<PropfindResponse> PropfindParser::finish() {
  if (!failed_) {
    XML_Parse(expat_->parser.get(), nullptr, 0, XML_TRUE);
    failed_ = true;
  }
  dropOpen();
  return std::move(items_);
}

std::vector<PropfindResponse> PropfindParser::parse(std::string_view document) {
  PropfindParser parser;
  parser.feed(document);
  return parser.finish();
}

void PropfindParser::dropOpen() {
  if (open_) {
    items_.pop_back();
    open_ = false;
  }
}

void PropfindParser::append(const char* data, size_t length) {
  if (textTooLong_) {
    return;
  }
  if (textLength_ + length > kMaxTextBytes) {
    textTooLong_ = true;
    failed_ = true;
    text_.clear();
    dropOpen();
    XML_StopParser(expat_->parser.get(), XML_FALSE);
    return;
  }
  textLength_ += length;
  // Text is read only at the end of an element whose value is kept, and only
  // what came since the latest start tag, so none needs keeping while no such
  // element is open (most of a document: white space, statuses).
  if (openValues_ > 0) {
    text_.append(data, length);
  }
}

void PropfindParser::start(std::string_view name) {
  if (textTooLong_) {
    return;  // expat may still report an element after the stop
  }
  text_.clear();
  textLength_ = 0;
  const Element element = elementOf(name);
  openElements_.push_back(static_cast<uint8_t>(element));
  if (element == Element::response) {
    // A response begun inside an unfinished one replaces it.
    if (open_) {
      items_.back() = PropfindResponse{};
    } else {
      items_.emplace_back();
      open_ = true;
    }
  } else if (element == Element::collection) {
    if (open_) {
      items_.back().isDir = true;
    }
  } else if (isValue(element)) {
    ++openValues_;
  }
}

void PropfindParser::end() {
  // expat pairs every end with its start; the reader skips both once stopped.
  if (textTooLong_ || openElements_.empty()) {
    return;
  }
  const auto element = static_cast<Element>(openElements_.back());
  openElements_.pop_back();
  if (element == Element::response) {
    open_ = false;  // complete: it stays
    return;
  }
  if (!isValue(element)) {
    return;
  }
  if (openValues_ > 0) {
    --openValues_;
  }
  if (!open_) {
    return;
  }
  PropfindResponse& current = items_.back();
  std::string_view value = trimmed(text_);
  switch (element) {
    case Element::href:
      current.href.assign(value);
      break;
    case Element::size:
      current.size = parseDecimal(value).value_or(0);
      break;
    case Element::free:
      current.free = parseDecimal(value);
      break;
    case Element::modified:
      current.mtime = parseHttpDate(value).value_or(0);
      break;
    default:
      break;
  }
}

}  // namespace lokka
