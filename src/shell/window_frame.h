#pragma once

#include "common/json.h"

namespace lokka {

// The window's size and maximized state as the settings store keeps them.
struct WindowFrame {
  static constexpr int kDefaultWidth = 1160;
  static constexpr int kDefaultHeight = 780;
  static constexpr int kMinWidth = 420;
  static constexpr int kMinHeight = 620;
  // Larger than any screen; a stored size beyond it is damage, not a choice.
  static constexpr int kMaxSide = 32768;

  int width = kDefaultWidth;
  int height = kDefaultHeight;
  bool maximized = false;

  // The stored frame; the first-start frame for anything missing or out of
  // range (sizes below the minimum are raised to it).
  static WindowFrame fromJson(const Json& stored);
  Json toJson() const;

  bool operator==(const WindowFrame&) const = default;
};

// The settings key under which the frame is kept.
inline constexpr const char* kWindowFrameKey = "window.main";

}  // namespace lokka
