#include "platform/line_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <utility>

namespace lokka {
namespace {

// A pipe whose reader takes everything until the writing end closes.
struct Pipe {
  Pipe() {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    reader = std::thread([this] {
      char buffer[65536];
      ssize_t got;
      while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  ~Pipe() {
    finish();
    ::close(fds[0]);
  }
  // Closes the writing end; all that was written.
  const std::string& finish() {
    if (fds[1] >= 0) {
      ::close(std::exchange(fds[1], -1));
    }
    if (reader.joinable()) {
      reader.join();
    }
    return output;
  }

  int fds[2] = {-1, -1};
  std::string output;
  std::thread reader;
};

// A line far larger than the pipe leaves whole, between the lines given
// before and after it, and the writer's end waits for the last of them.
TEST(LineWriter, LinesLeaveWholeAndInOrderWhateverTheirSize) {
  Pipe pipe;
  const std::string large(3 << 20, 'x');
  std::string expected = "first\n{\"id\":1,\"value\":\"" + large + "\"}\nafter it\n";
  {
    LineWriter out(pipe.fds[1]);
    out.write("first");
    out.write([&large](const LineWriter::Put& put) {
      put("{\"id\":1,");
      put("\"value\":\"");
      put(large);
      put("\"}");
    });
    out.write("after it");
    for (int i = 0; i < 200; ++i) {
      out.write(std::to_string(i));
      expected += std::to_string(i) + "\n";
    }
  }
  const std::string& output = pipe.finish();
  EXPECT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected);
}

// A reader that is gone ends the writing: the lines after are dropped and
// the writer's end does not wait for them.
TEST(LineWriter, AReaderThatIsGoneDropsTheRestWithoutHoldingTheWriter) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  {
    LineWriter out(fds[1]);
    out.write(std::string(3 << 20, 'x'));
    out.write([](const LineWriter::Put& put) { put("{}"); });
    out.write("last");
  }
  ::close(fds[1]);
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace lokka
