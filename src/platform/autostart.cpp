/*
 * Implements XdgAutostart on top of GLib key files. enabled reads the entry with a size cap and
 * treats a missing, oversized or unparseable file as off. setEnabled either removes the file or
 * writes a fresh entry atomically, with program_ quoted by execLine. forCurrentUser finds the
 * running executable through /proc/self/exe and maps it to its launcher with launcherFor.
 */
#include "platform/autostart.h"

#include <glib.h>

#include <memory>
#include <system_error>

#include "common/app.h"
#include "platform/atomic_write.h"
#include "platform/small_file.h"

namespace lokka {

namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
// A desktop entry is a few lines; anything far larger is not one.
constexpr std::size_t kEntryLimit = std::size_t{1} << 20;

// A missing key or a non-boolean value gives the fallback, so an entry without
// X-GNOME-Autostart-enabled counts as enabled.
bool readFlag(GKeyFile* file, const char* key, bool fallback) {
  GError* error = nullptr;
  gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

}  // namespace

XdgAutostart::XdgAutostart(std::filesystem::path entry, std::filesystem::path program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

XdgAutostart XdgAutostart::forCurrentUser() {
  std::filesystem::path entry =
      std::filesystem::path(g_get_user_config_dir()) / "autostart" / (std::string(kAppId) + ".desktop");
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // If /proc/self/exe cannot be read, the entry starts the bare name "lokka", which is looked up
  // on the search path.
  return XdgAutostart(std::move(entry), error ? std::filesystem::path("lokka") : launcherFor(program));
}

// For example, "/usr/lib/lokka/lokka-window" becomes "/usr/lib/lokka/lokka" when that regular file
// exists beside it. Any other path is returned unchanged.
std::filesystem::path XdgAutostart::launcherFor(const std::filesystem::path& running) {
  std::filesystem::path launcher = running.parent_path() / "lokka";
  std::error_code error;
  if (running.filename() == "lokka-window" && std::filesystem::is_regular_file(launcher, error)) {
    return launcher;
  }
  return running;
}

bool XdgAutostart::enabled() const {
  // Read by every snapshot on the main loop: a pipe put there must not block it.
  const SmallFile entry = readSmallFile(entry_, kEntryLimit);
  KeyFile file(g_key_file_new());
  if (!entry.ok() || !g_key_file_load_from_data(file.get(), entry.bytes.data(), entry.bytes.size(),
                                                G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  return !readFlag(file.get(), "Hidden", false) && readFlag(file.get(), "X-GNOME-Autostart-enabled", true);
}

void XdgAutostart::setEnabled(bool on) {
  std::error_code error;
  // Errors are ignored, and removing an entry that does not exist is not a failure either.
  if (!on) {
    std::filesystem::remove(entry_, error);
    return;
  }
  // A failure here is ignored; the atomic write below then fails and leaves no entry.
  std::filesystem::create_directories(entry_.parent_path(), error);
  KeyFile file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Name", kAppName);
  g_key_file_set_string(file.get(), kGroup, "Exec", execLine(program_).c_str());
  g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
  writeFileAtomically(entry_, std::string_view(data, length));
  g_free(data);
}

// For example, /opt/a$b%c becomes "/opt/a\$b%%c": the reserved characters get a backslash, and a
// percent sign is doubled so it is not read as a field code.
std::string XdgAutostart::execLine(const std::filesystem::path& program) {
  // Inside double quotes the format reserves ", `, $ and \; a field code starts with %.
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
    } else if (c == '%') {
      quoted += '%';
    }
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace lokka
