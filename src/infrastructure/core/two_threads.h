#pragma once
// Independent pieces of one job shared between this thread and one helper thread, balanced by
// their expected work: for steps whose pieces (a grid's columns) touch nothing of each other.

#include <cstddef>
#include <functional>
#include <vector>

namespace two_threads {

// Runs run(i) once for every i in [0, work.size()), the heaviest pieces first, each thread
// taking the next piece while it has done less work than the other. Returns once all are done;
// rethrows what a piece threw (the other thread's pieces are finished first).
void share(const std::vector<std::size_t>& work, const std::function<void(std::size_t)>& run);

}  // namespace two_threads
