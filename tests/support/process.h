#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace lokka::test {

// `lokka --stdio` as a child process: lines in, lines out. The child is killed
// and reaped when this is destroyed, so a failing test never leaves it behind.
class StdioProcess {
 public:
  // `environment` is added to (and overrides) the test's own environment.
  explicit StdioProcess(const std::map<std::string, std::string>& environment,
                        const std::vector<std::string>& arguments = {"--stdio"});
  ~StdioProcess();
  StdioProcess(const StdioProcess&) = delete;
  StdioProcess& operator=(const StdioProcess&) = delete;

  void sendRaw(std::string_view bytes);
  void send(const Json& message) { sendRaw(dumpJson(message) + "\n"); }
  void closeInput();

  // The next output line, or nothing when none came within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next line decoded; nothing on timeout.
  std::optional<Json> readJson(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads lines until the reply with this id; events and other replies met on
  // the way are kept in `skipped`.
  std::optional<Json> replyTo(const Json& id, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends a request and waits for its reply.
  std::optional<Json> call(const Json& id, const std::string& method, const Json& args = Json::object());

  // Bytes the child has written that no read has taken yet.
  std::size_t unread() const;

  // Kills the child with SIGKILL, as a crash or power loss would end it, and reaps it.
  void kill();

  // Exit status after the child ended by itself, or nothing after `timeout`.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string errorOutput() const;
  pid_t pid() const { return pid_; }
  // Whether the child has mapped a shared object whose file name starts with `name`.
  bool hasMapped(std::string_view name) const;

  std::vector<Json> skipped;

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::string stderrPath_;
  bool reaped_ = false;
};

// The built `lokka` binary (the test environment names it).
std::string lokkaBinary();

}  // namespace lokka::test
