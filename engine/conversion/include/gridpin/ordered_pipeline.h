#pragma once
// One road for every pass over a file: read a chunk, convert it, join it in
// file order. With no workers it all happens on the calling thread, one
// chunk at a time; with workers the conversions run on them while the
// calling thread reads ahead and joins, and the joined result is the same
// whichever way it ran.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace gridpin {

/// How a pass ended.
enum class PassResult { done, failed, cancelled };

/// Runs one pass.
///
///  - `read(Chunk&)` fills a chunk with the next piece of the input and
///    returns false at the end (also when reading failed: the caller's
///    reader knows why).
///  - `keep_going()` is asked after every read; false cancels the pass.
///  - `convert(Worker&, Chunk&)` turns a chunk's input into its output. It
///    runs on a worker thread and must touch nothing but the chunk and the
///    worker: each worker thread has a Worker of its own, made by
///    `make_worker()` on that thread.
///  - `join(Chunk&)` takes a converted chunk's output, in the order the
///    chunks were read, on the calling thread: everything that depends on
///    the chunks before (line numbers, counts) is settled here. False stops
///    the pass as failed.
///
/// `workers` 0 runs everything on the calling thread; so does a machine
/// that gives no thread at all. An exception thrown by `convert` on a worker
/// (std::bad_alloc on a huge line) comes out of the call on the calling
/// thread, when its chunk's turn to be joined comes, after every worker has
/// stopped, as one thrown on the calling thread does. Chunks are reused, so their buffers keep
/// their capacity from one piece of input to the next.
template <class Chunk, class MakeWorker, class Read, class KeepGoing, class Convert, class Join>
PassResult run_ordered_pipeline(unsigned workers, MakeWorker make_worker, Read read, KeepGoing keep_going,
                                Convert convert, Join join) {
  if (workers > 0) {
    // Chunks are joined in order, so a worker that finishes before the
    // oldest chunk can only go on while there are free slots: two per
    // worker keep them busy without much text in flight.
    const std::size_t slot_count = 2 * std::size_t{workers};
    std::vector<Chunk> slots(slot_count);
    std::vector<char> done(slot_count, 0);
    std::vector<std::exception_ptr> thrown(slot_count);
    std::mutex mutex;
    std::condition_variable work_ready, chunk_done;
    std::uint64_t submitted = 0, taken = 0;
    bool stop = false;

    // A worker that cannot be made ends the pass as a throw in convert would.
    std::exception_ptr unmade;
    auto work = [&] {
      std::optional<decltype(make_worker())> made;
      try {
        made.emplace(make_worker());
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!unmade) unmade = std::current_exception();
        chunk_done.notify_one();
        return;
      }
      auto& worker = *made;
      std::unique_lock lock(mutex);
      for (;;) {
        work_ready.wait(lock, [&] { return stop || taken < submitted; });
        if (stop) return;
        const std::size_t slot = taken++ % slot_count;
        lock.unlock();
        try {
          convert(worker, slots[slot]);
        } catch (...) {
          thrown[slot] = std::current_exception();
        }
        lock.lock();
        done[slot] = 1;
        chunk_done.notify_one();
      }
    };

    // Stops and joins the workers on every way out, a failure or a cancel
    // with chunks still in flight included.
    struct Crew {
      std::mutex& mutex;
      std::condition_variable& work_ready;
      bool& stop;
      std::vector<std::thread> threads;
      ~Crew() {
        {
          std::lock_guard lock(mutex);
          stop = true;
        }
        work_ready.notify_all();
        for (std::thread& t : threads) t.join();
      }
    } crew{mutex, work_ready, stop, {}};
    try {
      for (unsigned i = 0; i < workers; ++i) crew.threads.emplace_back(work);
    } catch (const std::system_error&) {
      // The machine gives no more threads: those started do the work.
    }

    if (!crew.threads.empty()) {
      std::uint64_t head = 0, next = 0;
      bool at_end = false;
      for (;;) {
        while (!at_end && next - head < slot_count) {
          const std::size_t slot = next % slot_count;
          if (!read(slots[slot])) {
            at_end = true;
            break;
          }
          {
            std::lock_guard lock(mutex);
            done[slot] = 0;
            thrown[slot] = nullptr;
            submitted = ++next;
          }
          work_ready.notify_one();
          if (!keep_going()) return PassResult::cancelled;
        }
        if (head == next) return PassResult::done;
        const std::size_t slot = head % slot_count;
        {
          std::unique_lock lock(mutex);
          chunk_done.wait(lock, [&] { return done[slot] != 0 || unmade; });
          if (!done[slot]) std::rethrow_exception(unmade);
        }
        if (thrown[slot]) std::rethrow_exception(thrown[slot]);
        if (!join(slots[slot])) return PassResult::failed;
        ++head;
      }
    }
  }

  auto worker = make_worker();
  Chunk chunk;
  while (read(chunk)) {
    if (!keep_going()) return PassResult::cancelled;
    convert(worker, chunk);
    if (!join(chunk)) return PassResult::failed;
  }
  return PassResult::done;
}

}  // namespace gridpin
