/*
 * Splits an index range among at most four threads, the caller taking the first share, and waits
 * for all.
 */
#include "common/parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace lokka {

void shareWork(std::size_t count, std::size_t minShare,
               const std::function<void(std::size_t, std::size_t)>& work) {
  const std::size_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  const std::size_t threads = std::clamp<std::size_t>(count / std::max<std::size_t>(minShare, 1), 1, cores);
  // Count 10, minShare 3, four cores: threads 3, share 4, giving [0,4) here and [4,8), [8,10) on
  // helpers.
  const std::size_t share = (count + threads - 1) / threads;
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    helpers.emplace_back(work, t * share, std::min(count, (t + 1) * share));
  }
  work(0, std::min(count, share));
  for (auto& helper : helpers) {
    helper.join();
  }
}

}  // namespace lokka
