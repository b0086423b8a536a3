#pragma once

#include <glib.h>

#include <memory>

namespace lokka {

struct GFreeDeleter {
  void operator()(void* text) const { g_free(text); }
};

// A string GLib allocated, freed with g_free.
using GText = std::unique_ptr<char, GFreeDeleter>;

}  // namespace lokka
