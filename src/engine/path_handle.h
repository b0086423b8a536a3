#pragma once

#include <optional>
#include <string>

namespace lokka {

// File names need not be UTF-8 on disk, but the page's text must be. A path
// that is not valid UTF-8 reaches the page readable (with U+FFFD for the bad
// bytes, which names no file, or another one) and with a handle beside it: a
// file URI that keeps every byte ("file:///home/a/%FF.txt"). The page acts on
// an item through its handle, and the engine turns the handle back into the
// exact path.

// The handle for `path`; none when the path is valid UTF-8 and serves as its
// own handle.
std::optional<std::string> pathHandle(const std::string& path);

// The path `handle` names: a file URI decoded to its exact bytes, anything
// else as it is. None for a file URI that does not decode to a local path, so
// that nothing is done to some other item.
std::optional<std::string> pathOfHandle(const std::string& handle);

}  // namespace lokka
