#pragma once
// Independent pieces of one job done by this thread and one helper thread together: for steps
// whose pieces (a grid's columns, the pieces of a long reply) touch nothing of each other. Each
// thread takes the next piece as soon as it is free, so a core that is slower, or busy with
// something else, simply does fewer.

#include <cstddef>
#include <functional>
#include <vector>

namespace two_threads {

// Runs run(thread, i) once for every i in [0, count), taken in order; `thread` is 0 on this
// thread and 1 on the helper, for state kept per thread. Returns once all are done; rethrows
// what a piece threw, once the other thread has finished its piece (no piece starts after one
// threw).
void take(std::size_t count, const std::function<void(std::size_t thread, std::size_t i)>& run);

// Runs run(i) once for every i in [0, work.size()), the heaviest pieces (by expected work) first.
void share(const std::vector<std::size_t>& work, const std::function<void(std::size_t)>& run);

}  // namespace two_threads
