/*
 * Turns LocalEntry records into the page's JSON, either as a Json tree (entryJson) or as text
 * written straight out (entriesText), and holds string-only path helpers that never read the disk.
 * entriesText cuts the entries into pieces of kPiece, has shareWork write each piece into its own
 * string, then joins the pieces in order into one array. Both writers move the entries' strings
 * out, so the caller's vector is left holding emptied strings.
 */
#include "engine/local_entry.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "common/parallel.h"
#include "engine/path_handle.h"

namespace lokka {

void takeProperties(LocalEntry& entry, const struct stat& info) {
  entry.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
  // Seconds and nanoseconds become milliseconds: tv_sec 1 and tv_nsec 500000 give 1000.5.
  entry.mtimeMs =
      static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + static_cast<double>(info.st_mtim.tv_nsec) / 1e6;
}

Json entryJson(LocalEntry entry) {
  Json object = Json::object();
  object["name"] = displayText(std::move(entry.name));
  if (auto handle = pathHandle(entry.path)) {
    object["uri"] = std::move(*handle);
  }
  object["path"] = displayText(std::move(entry.path));
  object["dir"] = entry.dir;
  object["size"] = entry.size;
  object["mtime"] = entry.mtimeMs;
  return object;
}

namespace {

// One entry as entryJson gives it, its keys in the order dumpJson writes them.
void writeEntry(JsonWriter& out, LocalEntry entry) {
  // "dir" is folded into the literal prefix, so only the number after it needs a value call.
  out.raw(entry.dir ? "{\"dir\":true,\"mtime\":" : "{\"dir\":false,\"mtime\":");
  out.value(Json(entry.mtimeMs));
  out.raw(",\"name\":");
  out.value(Json(displayText(std::move(entry.name))));
  // The check for a handle is the check for valid UTF-8: a path without one
  // goes out as it is.
  auto handle = pathHandle(entry.path);
  out.raw(",\"path\":");
  // A path with a handle is not valid UTF-8, so it is made displayable here while the exact bytes
  // go out in "uri".
  out.value(Json(handle ? displayText(std::move(entry.path)) : std::move(entry.path)));
  out.raw(",\"size\":");
  out.value(Json(entry.size));
  if (handle) {
    out.raw(",\"uri\":");
    out.value(Json(std::move(*handle)));
  }
  out.raw("}");
}

// Entries per piece written by one thread.
constexpr std::size_t kPiece = 4096;

}  // namespace

std::string entriesText(std::vector<LocalEntry>& entries) {
  // Ceiling division: 10,000 entries give 3 pieces, and 0 entries give none, so the result is
  // "[]".
  std::vector<std::string> pieces((entries.size() + kPiece - 1) / kPiece);
  shareWork(pieces.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t piece = begin; piece < end; ++piece) {
      std::string& text = pieces[piece];
      JsonWriter out(text);
      const std::size_t last = std::min(entries.size(), (piece + 1) * kPiece);
      for (std::size_t i = piece * kPiece; i < last; ++i) {
        // Every entry except the very first gets a leading comma, including the first of each
        // later piece (i = 4096), so the pieces join with no separator.
        if (i != 0) {
          out.raw(",");
        }
        writeEntry(out, std::move(entries[i]));
      }
    }
  });
  // Two bytes for the brackets.
  std::size_t size = 2;
  for (const auto& piece : pieces) {
    size += piece.size();
  }
  std::string text;
  text.reserve(size);
  text += '[';
  for (auto& piece : pieces) {
    text += piece;
    // Each piece's memory is freed as soon as it is copied.
    std::string().swap(piece);
  }
  text += ']';
  return text;
}

std::string displayText(std::string bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return bytes;
  }
  // g_utf8_make_valid allocates a new string, which the unique_ptr frees with g_free after it is
  // copied at return.
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
  return valid.get();
}

std::string childPath(const std::string& folder, const std::string& name) {
  // "/" and "x" give "/x"; "/a" and "x" give "/a/x".
  if (!folder.empty() && folder.back() == '/') {
    return folder + name;
  }
  return folder + "/" + name;
}

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // "/a/b" gives "/a", "/x" gives "/", and "x" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  // "/a/b" gives "b"; "/a/" gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace lokka
