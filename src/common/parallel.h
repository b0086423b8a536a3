#pragma once

#include <cstddef>
#include <functional>

namespace lokka {

// Runs work(begin, end) over the index range [0, count) split into shares of
// at least `minShare` items, one per thread (this one included, at most one
// per core and never more than four), and returns when all are done. Meant for
// large batches of independent work on separate items.
void shareWork(std::size_t count, std::size_t minShare,
               const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace lokka
