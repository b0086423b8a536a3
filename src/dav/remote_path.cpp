/*
 * Checks and reshapes "/"-separated remote paths as plain text. remotePieces validates a path and
 * returns views into the caller's string, so that string must outlive the result. splitRemote
 * feeds joinRemote, which gives the normal form that remoteParent, remoteName and remoteChild
 * build on. Names are screened for control characters by code point, with ICU decoding UTF-8.
 */
#include "dav/remote_path.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "dav/messages.h"

namespace lokka {
namespace {

// The general category Cc, which Unicode keeps fixed: C0, DEL and C1.
bool isControl(UChar32 c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// C0 and C1 controls and DEL; bytes that are not UTF-8 are judged alone.
bool hasControlCharacter(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  int32_t offset = 0;
  while (offset < length) {
    if (bytes[offset] < 0x80) {
      if (isControl(bytes[offset])) {
        return true;
      }
      ++offset;
      continue;
    }
    int32_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) {
      // The ill-formed sequence is judged by its lead byte alone: a stray 0x85 counts as U+0085, a
      // C1 control, so the name is refused.
      c = bytes[start];
    }
    if (isControl(c)) {
      return true;
    }
  }
  return false;
}

// What the user sees of a refused path: control characters would garble it.
std::string shown(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    // Works on bytes, so each C0 byte or DEL becomes one "?": "a\tb" shows as "a?b".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return out;
}

}  // namespace

bool isUsableName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !hasControlCharacter(name);
}

Result<std::vector<std::string_view>> remotePieces(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The "<=" lets the text after the last slash be seen. The end > start test drops empty pieces,
  // so "a//b/" gives "a" and "b".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) {
      std::string_view piece = path.substr(start, end - start);
      // A NUL is checked here on its own, since this path skips the control-character scan.
      if (piece == "." || piece == ".." || piece.find('\0') != std::string_view::npos) {
        return Error::failure(davmessage::naming(davmessage::kBadRemotePath, shown(path)));
      }
      out.push_back(piece);
    }
    start = end + 1;
  }
  return out;
}

std::string joinPieces(const std::vector<std::string_view>& pieces, size_t count) {
  std::string out;
  // A count past the end is clamped: a count of 5 over "a", "b" gives "a/b".
  for (size_t i = 0; i < count && i < pieces.size(); ++i) {
    if (i > 0) {
      out.push_back('/');
    }
    out += pieces[i];
  }
  return out;
}

std::string joinPieces(std::span<const std::string> pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    // The separator depends on what is already written, so leading empty pieces add no slash: "",
    // "a" gives "a".
    if (!out.empty()) {
      out.push_back('/');
    }
    out += piece;
  }
  return out;
}

std::vector<std::string> splitRemote(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // A last part without a trailing slash is still taken, since min turns npos into the size:
  // "/a//b" gives "a", "b".
  while (start < path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    if (end > start) {
      parts.emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

std::string joinRemote(std::string_view path) { return joinPieces(splitRemote(path)); }

std::string remoteParent(std::string_view path) {
  // Normalising first keeps stray slashes out of the result: "/a/b/" gives "a".
  std::string joined = joinRemote(path);
  size_t slash = joined.rfind('/');
  return slash == std::string::npos ? std::string() : joined.substr(0, slash);
}

std::string remoteName(std::string_view path) {
  std::string joined = joinRemote(path);
  size_t slash = joined.rfind('/');
  // Normalising first means "a/b/" gives "b", not "".
  return slash == std::string::npos ? joined : joined.substr(slash + 1);
}

std::string remoteChild(std::string_view folder, std::string_view name) {
  std::string child(folder);
  child.push_back('/');
  child += name;
  // joinRemote absorbs doubled or missing slashes: folder "a/" with name "b" gives "a/b", and an
  // empty folder gives "b".
  return joinRemote(child);
}

std::string withTrailingSlash(std::string text) {
  // Empty text becomes "/".
  if (!text.ends_with('/')) {
    text.push_back('/');
  }
  return text;
}

}  // namespace lokka
