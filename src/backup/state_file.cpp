#include "backup/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/unique_fd.h"

namespace lokka {

namespace {

// Builds the map straight from the parser's events: no document tree, so a
// state of a hundred thousand files costs the map alone.
class StateReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit StateReader(BackupState& state) : state_(state) {}

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t value) override { return number(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      return false;
    }
    return number(static_cast<int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (depth_ != 0) {
      return false;
    }
    depth_ = 1;
    return true;
  }
  bool key(string_t& key) override {
    key_ = std::move(key);
    return true;
  }
  bool end_object() override {
    depth_ = 0;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ != 1) {
      return false;
    }
    depth_ = 2;
    numbers_.clear();
    return true;
  }
  bool end_array() override {
    depth_ = 1;
    StateEntry entry;
    if (numbers_.size() == 2) {
      entry.size = numbers_[0];
      entry.mtime = numbers_[1];
    } else {
      entry.odd = std::make_shared<const std::vector<int64_t>>(numbers_);
    }
    // A repeated key: the last one counts, as in any JSON reader.
    state_.insert_or_assign(std::move(key_), std::move(entry));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool number(int64_t value) {
    if (depth_ != 2) {
      return false;
    }
    numbers_.push_back(value);
    return true;
  }

  BackupState& state_;
  int depth_ = 0;
  std::string key_;
  std::vector<int64_t> numbers_;
};

bool readSmallFile(const std::filesystem::path& file, uintmax_t maxBytes, std::string& out) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    return false;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uintmax_t>(info.st_size) > maxBytes) {
    return false;
  }
  out.reserve(static_cast<size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    out.append(buffer, static_cast<size_t>(got));
    if (out.size() > maxBytes) {  // grew while being read
      return false;
    }
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

BackupState loadBackupState(const std::filesystem::path& file, uintmax_t maxBytes) {
  std::string text;
  if (!readSmallFile(file, maxBytes, text)) {
    return {};
  }
  BackupState state;
  StateReader reader(state);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &reader);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    return {};
  }
  return state;
}

std::string encodeBackupState(const BackupState& state) {
  std::string out = "{";
  bool first = true;
  for (const auto& [path, entry] : state) {
    if (!first) {
      out += ',';
    }
    first = false;
    // Paths that are not valid UTF-8 are written with U+FFFD in place of the
    // bad bytes; such a file then finds no entry and is decided by size.
    out += nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ":[";
    if (entry.isPair()) {
      out += std::to_string(entry.size);
      out += ',';
      out += std::to_string(entry.mtime);
    } else {
      for (size_t i = 0; i < entry.odd->size(); ++i) {
        if (i > 0) {
          out += ',';
        }
        out += std::to_string((*entry.odd)[i]);
      }
    }
    out += ']';
  }
  out += '}';
  return out;
}

bool writeStateDurably(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ignored;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ignored);
  }
  const std::filesystem::path temporary = file.string() + ".tmp";
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    return false;
  }
  // The data must be on disk before the rename is: otherwise power loss after
  // the rename can leave an empty or partial file under the real name.
  bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  ok = fd.reset() == 0 && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    return false;
  }
  // The rename itself lives in the folder.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) {
    ::fsync(dir.get());
  }
  return true;
}

}  // namespace lokka
