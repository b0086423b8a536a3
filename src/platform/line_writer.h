#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lokka {

class WorkerPool;

// Writes lines to a descriptor in the order given, on a thread of its own, so
// that the main loop never waits for a reader slow to take a large line (a
// listing of 100,000 entries is some 12 MB). A line may come as the work that
// puts it together, which then runs on that thread too, as does freeing what
// it held. Once a write fails (the reader is gone) the lines after it are
// dropped.
class LineWriter {
 public:
  // Takes the next piece of a line.
  using Put = std::function<void(std::string_view)>;
  // Puts a line's pieces, without its newline.
  using Make = std::function<void(const Put&)>;

  explicit LineWriter(int fd);
  // Returns once every line given is written or dropped.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void write(Make make);
  void write(std::string line);

 private:
  void put(std::string_view piece);
  void flush();
  void writeOut(std::string_view bytes);

  const int fd_;
  // The writing thread's alone: what is not written yet, and whether writing failed.
  std::string pending_;
  bool failed_ = false;
  std::unique_ptr<WorkerPool> writer_;
};

}  // namespace lokka
