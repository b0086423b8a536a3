/*
 * Reads the frame kept in settings, taking the default for any side that is missing, not an
 * integer or out of range, and raising small sides to the minimum; toJson writes the frame back.
 */
#include "shell/window_frame.h"

#include <algorithm>

namespace lokka {

WindowFrame WindowFrame::fromJson(const Json& stored) {
  WindowFrame frame;
  if (!stored.is_object()) {
    return frame;
  }
  auto side = [&](const char* key, int minimum, int fallback) {
    auto it = stored.find(key);
    if (it == stored.end() || !it->is_number_integer()) {
      return fallback;
    }
    auto value = it->get<std::int64_t>();
    // For example, a stored width of 0 or 40000 gives 1160, and a width of 300 is raised to 420.
    if (value <= 0 || value > kMaxSide) {
      return fallback;
    }
    return std::max(static_cast<int>(value), minimum);
  };
  frame.width = side("width", kMinWidth, kDefaultWidth);
  frame.height = side("height", kMinHeight, kDefaultHeight);
  if (auto it = stored.find("maximized"); it != stored.end() && it->is_boolean()) {
    frame.maximized = it->get<bool>();
  }
  return frame;
}

Json WindowFrame::toJson() const { return {{"width", width}, {"height", height}, {"maximized", maximized}}; }

}  // namespace lokka
