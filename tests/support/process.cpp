/*
 * Runs the binary named by LOKKA_BINARY as a child with piped stdin and stdout, its stderr going
 * to a temporary file, and speaks line-delimited JSON with it. readLine buffers bytes from the
 * pipe until a newline, readJson decodes one line, replyTo reads on until a reply with a matching
 * id, and call pairs send with replyTo. waitExit and kill reap the child and set reaped_, which
 * the destructor checks so it only kills a child not yet reaped. The stderr file is deleted on
 * destruction.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/sandbox.h"

extern char** environ;

namespace lokka::test {

std::string lokkaBinary() {
  const char* binary = std::getenv("LOKKA_BINARY");
  if (!binary || !*binary) {
    throw std::runtime_error("LOKKA_BINARY is not set");
  }
  return binary;
}

StdioProcess::StdioProcess(const std::map<std::string, std::string>& environment,
                           const std::vector<std::string>& arguments) {
  int input[2];
  int output[2];
  // Both pipes are close-on-exec, so the child keeps only the ends that dup2 places on 0 and 1,
  // since dup2 clears that flag on the copy.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The child's environment is the test's own with `environment` laid over it; a key in both takes
  // the given value.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) {
      merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [key, value] : environment) {
    merged[key] = value;
  }
  std::vector<std::string> envText;
  for (const auto& [key, value] : merged) {
    envText.push_back(key + "=" + value);
  }
  // envp and argv point into envText and argText, which must stay alive and unchanged until
  // posix_spawn returns.
  std::vector<char*> envp;
  for (auto& text : envText) {
    envp.push_back(text.data());
  }
  envp.push_back(nullptr);

  std::string binary = lokkaBinary();
  std::vector<std::string> argText{binary};
  argText.insert(argText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argText) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  // stderr goes to a file rather than a pipe, so the child cannot block on a full pipe nobody
  // reads; errorOutput() reads it back.
  char pattern[] = "/tmp/lokka-stderr-XXXXXX";
  int errFd = ::mkstemp(pattern);
  stderrPath_ = pattern;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent closes its copies of the child's ends whether or not the spawn worked: an open
  // write end of the output pipe here would keep readLine from seeing end of file after the child
  // exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  ::close(errFd);
  if (rc != 0) {
    throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
  }
  in_ = input[1];
  out_ = output[0];
}

// Closing stdin first gives the child end of input; a child not yet reaped is then killed and
// waited for, so no zombie stays.
StdioProcess::~StdioProcess() {
  if (in_ >= 0) {
    ::close(in_);
  }
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_ >= 0) {
    ::close(out_);
  }
  std::error_code error;
  std::filesystem::remove(stderrPath_, error);
}

// write may take only part of the bytes, so it loops on the rest; EINTR retries and any other
// error throws.
void StdioProcess::sendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(in_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("write to the child failed");
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void StdioProcess::kill() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
  }
}

void StdioProcess::closeInput() {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
}

// FIONREAD gives the bytes still waiting in the pipe, added to what readLine has buffered but not
// returned; if the ioctl fails only the buffer counts.
std::size_t StdioProcess::unread() const {
  int waiting = 0;
  if (::ioctl(out_, FIONREAD, &waiting) != 0) {
    return buffer_.size();
  }
  return buffer_.size() + static_cast<std::size_t>(waiting);
}

// A line already in buffer_ is returned without touching the pipe; otherwise poll waits for the
// time left and one read is appended. End of file, a read error or the deadline gives nothing, and
// a partial line stays buffered for the next call.
std::optional<std::string> StdioProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd poller{out_, POLLIN, 0};
    int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
    // An interrupted poll is retried with the time recomputed from the deadline.
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return std::nullopt;
    }
    char chunk[65536];
    ssize_t count = ::read(out_, chunk, sizeof chunk);
    if (count <= 0) {
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<size_t>(count));
  }
}

std::optional<Json> StdioProcess::readJson(std::chrono::milliseconds timeout) {
  auto line = readLine(timeout);
  if (!line) {
    return std::nullopt;
  }
  return Json::parse(*line);
}

// The timeout covers the whole search, each readJson getting only what is left. A line with the
// right id but an event field counts as an event, not the reply, and joins every other unmatched
// line in skipped in arrival order.
std::optional<Json> StdioProcess::replyTo(const Json& id, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    auto line = readJson(left);
    if (!line) {
      return std::nullopt;
    }
    if (line->contains("id") && (*line)["id"] == id && !line->contains("event")) {
      return line;
    }
    skipped.push_back(std::move(*line));
  }
}

// Waits with replyTo's default of 20 seconds.
std::optional<Json> StdioProcess::call(const Json& id, const std::string& method, const Json& args) {
  send({{"id", id}, {"method", method}, {"args", args}});
  return replyTo(id);
}

// Polls waitpid with WNOHANG every 5 ms. A normal exit gives its code; a death by signal gives 128
// plus the signal number, as shells report it, e.g. 137 for SIGKILL (9).
std::optional<int> StdioProcess::waitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

std::string StdioProcess::errorOutput() const { return readFile(stderrPath_); }

// Compares the text after the last slash of each line of /proc/PID/maps, so `name` may be a
// file-name prefix; lines without a path never match.
bool StdioProcess::hasMapped(std::string_view name) const {
  std::istringstream maps(readFile("/proc/" + std::to_string(pid_) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && std::string_view(line).substr(slash + 1).starts_with(name)) {
      return true;
    }
  }
  return false;
}

}  // namespace lokka::test
