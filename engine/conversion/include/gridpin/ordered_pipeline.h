#pragma once
// One road for every pass over a file: read a chunk, convert it, join it in
// file order. With no workers it all happens on the calling thread, one
// chunk at a time. With workers every thread, the calling one among them,
// does all three: it reads the next chunk (one thread at a time), converts
// it, and joins whatever chunks are ready in order. No thread only reads
// and waits, so N workers keep N cores busy, and the joined result is the
// same whichever way it ran.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace gridpin {

namespace detail {

// Tells the processor that this thread only waits, so it gives the core's
// resources to others meanwhile.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// About some tens of microseconds: longer than a read of a chunk, shorter
// than a sleep and a wake-up.
inline constexpr int read_spins = 2000;

}  // namespace detail

/// How a pass ended.
enum class PassResult { done, failed, cancelled };

/// Runs one pass.
///
///  - `read(Chunk&)` fills a chunk with the next piece of the input and
///    returns false at the end (also when reading failed: the caller's
///    reader knows why). A pass whose threads read for themselves only
///    says here which piece a chunk is, and reads it in `convert`.
///  - `keep_going()` is asked after every read; false cancels the pass.
///  - `convert(Worker&, Chunk&)` turns a chunk's input into its output. It
///    must touch nothing but the chunk and the worker: each thread has a
///    Worker of its own, made by `make_worker()` on that thread.
///  - `join(Chunk&)` takes a converted chunk's output, in the order the
///    chunks were read: everything that depends on the chunks before (line
///    numbers, counts, where its text goes) is settled here. False stops
///    the pass as failed.
///  - `process(Worker&, Chunk&)` then does the work of a joined chunk that
///    needs what the join settled but nothing of the other chunks (putting
///    its text together, deflating it), on any thread, beside the others,
///    in any order.
///  - `write(Worker&, Chunk&)` takes a processed chunk in read order, one
///    call at a time, on any thread (a thread that finds another writing
///    leaves its chunk to it): one file takes one write at a time, and a
///    system that is given several at once only makes them wait for each
///    other. The chunk is free for the next read once it returns.
///  - `finish(Worker&)` is called on each thread once it has nothing more
///    to do. False from any of these fails the pass.
///
/// `workers` is the number of threads that convert, the calling thread
/// included; 0 or 1 runs everything on the calling thread, and so does a
/// machine that gives no thread at all. With more, `read` and `keep_going`
/// run on any of them, one call at a time in read order, and so does
/// `join`; each call sees all that the calls before it did.
///
/// An exception thrown by `convert` (std::bad_alloc on a huge line) comes
/// out of the call on the calling thread, when its chunk's turn to be
/// joined comes, after every worker has stopped; one thrown by `read`,
/// `keep_going`, `join` or `write` stops the pass and comes out the same
/// way. Chunks are reused, so their buffers keep their capacity from one
/// piece of input to the next.
template <class Chunk, class MakeWorker, class Read, class KeepGoing, class Convert, class Join, class Process,
          class Write, class Finish>
PassResult run_ordered_pipeline(unsigned workers, MakeWorker make_worker, Read read, KeepGoing keep_going,
                                Convert convert, Join join, Process process, Write write, Finish finish) {
  if (workers > 1) {
    // Chunks are joined and written in order, so a thread that finishes
    // before the oldest chunk can only go on while there are free slots:
    // one per thread and a few more keep them busy (a write of a large
    // chunk takes as long as several conversions) without much text in
    // flight.
    const std::size_t slot_count = std::size_t{workers} + std::max<std::size_t>(4, workers / 2);
    std::vector<Chunk> slots(slot_count);
    // Each slot is free, being read and converted, converted, joined
    // (and being processed), or processed and waiting for its write.
    enum : int { free_slot, in_hand, converted_slot, joined_slot, processed_slot };
    const std::unique_ptr<std::atomic<int>[]> state(new std::atomic<int>[slot_count]);
    for (std::size_t i = 0; i < slot_count; ++i) state[i] = free_slot;
    std::vector<std::exception_ptr> thrown(slot_count);

    // How the pass ends, once something ends it: the first word stands.
    std::atomic<bool> stop{false};
    std::mutex outcome_mutex;
    std::optional<PassResult> outcome;
    std::exception_ptr fatal;
    const auto end_pass = [&](PassResult r, std::exception_ptr e) {
      std::lock_guard lock(outcome_mutex);
      if (!outcome) {
        outcome = r;
        fatal = std::move(e);
      }
      stop = true;
    };

    // Reading: one thread at a time, which also numbers the chunks.
    std::mutex read_mutex;
    std::uint64_t next = 0;  // the chunk read next
    bool at_end = false;
    // Joining: whichever thread finds the oldest chunk converted takes the
    // turn; a thread that finds the turn taken leaves its chunk to it.
    std::atomic<std::uint64_t> head{0};  // the chunk joined next
    std::atomic<bool> joining{false};
    // Processing: any thread takes the oldest joined chunk not yet taken.
    std::atomic<std::uint64_t> process_next{0};
    // Writing: in order, as joining.
    std::atomic<std::uint64_t> write_head{0};
    std::atomic<bool> writing{false};
    // A reader waits here, rarely, for the slot it needs to be written.
    std::mutex wait_mutex;
    std::condition_variable slot_freed;
    std::atomic<int> waiting{0};
    const auto wake_readers = [&] {
      if (waiting.load() == 0) return;
      { std::lock_guard lock(wait_mutex); }
      slot_freed.notify_all();
    };

    const auto join_ready = [&] {
      // Seen with sequentially consistent order, a chunk marked converted
      // by a thread that then finds the turn taken is seen by the thread
      // that holds it, after it gives the turn up: no chunk is left behind.
      while (!stop && !joining.exchange(true)) {
        for (std::uint64_t h = head.load(); !stop && state[h % slot_count].load() == converted_slot; ++h) {
          const std::size_t slot = h % slot_count;
          if (thrown[slot]) {
            end_pass(PassResult::failed, thrown[slot]);
            break;
          }
          bool joined = false;
          try {
            joined = join(slots[slot]);
          } catch (...) {
            end_pass(PassResult::failed, std::current_exception());
            break;
          }
          if (!joined) {
            end_pass(PassResult::failed, nullptr);
            break;
          }
          state[slot] = joined_slot;
          head = h + 1;
        }
        joining = false;
        if (state[head.load() % slot_count].load() != converted_slot) break;
      }
      if (stop) wake_readers();
    };

    // Writes every processed chunk in order, as join_ready joins.
    const auto write_ready = [&](auto& worker) {
      while (!stop && !writing.exchange(true)) {
        for (std::uint64_t w = write_head.load(); !stop && state[w % slot_count].load() == processed_slot; ++w) {
          const std::size_t slot = w % slot_count;
          bool written = false;
          try {
            written = write(worker, slots[slot]);
          } catch (...) {
            end_pass(PassResult::failed, std::current_exception());
            break;
          }
          if (!written) {
            end_pass(PassResult::failed, nullptr);
            break;
          }
          state[slot] = free_slot;
          write_head = w + 1;
          wake_readers();
        }
        writing = false;
        if (state[write_head.load() % slot_count].load() != processed_slot) break;
      }
      if (stop) wake_readers();
    };

    // Processes every joined chunk no thread has taken yet, writing what is
    // ready after each. A thread that joins a chunk comes here after it, so
    // no joined chunk waits for a thread that sleeps.
    const auto process_ready = [&](auto& worker) {
      for (std::uint64_t p = process_next.load(); !stop && p < head.load(); p = process_next.load()) {
        if (!process_next.compare_exchange_strong(p, p + 1)) continue;
        const std::size_t slot = p % slot_count;
        try {
          process(worker, slots[slot]);
        } catch (...) {
          end_pass(PassResult::failed, std::current_exception());
          break;
        }
        state[slot] = processed_slot;
        write_ready(worker);
      }
    };

    // The next chunk's slot, read; none at the end or once the pass stops.
    const auto read_next = [&]() -> std::optional<std::size_t> {
      // A read is short beside a conversion: a thread that finds another
      // reading waits a little before it sleeps, since putting it to sleep
      // and waking it would take longer than the read.
      bool locked = false;
      for (int spin = 0; spin < detail::read_spins && !(locked = read_mutex.try_lock()); ++spin) detail::pause();
      if (!locked) read_mutex.lock();
      std::lock_guard lock(read_mutex, std::adopt_lock);
      if (at_end || stop) return std::nullopt;
      const std::size_t slot = next % slot_count;
      if (state[slot].load() != free_slot) {
        std::unique_lock lock(wait_mutex);
        ++waiting;
        slot_freed.wait(lock, [&] { return stop || state[slot].load() == free_slot; });
        --waiting;
        if (stop) return std::nullopt;
      }
      try {
        if (!read(slots[slot])) {
          at_end = true;
          return std::nullopt;
        }
        thrown[slot] = nullptr;
        state[slot] = in_hand;
        ++next;
        if (!keep_going()) {
          end_pass(PassResult::cancelled, nullptr);
          return std::nullopt;
        }
      } catch (...) {
        at_end = true;
        end_pass(PassResult::failed, std::current_exception());
        return std::nullopt;
      }
      return slot;
    };

    // A thread's whole work; a worker that cannot be made ends the pass as
    // a throw in convert would.
    const auto work = [&] {
      std::optional<decltype(make_worker())> made;
      try {
        made.emplace(make_worker());
      } catch (...) {
        end_pass(PassResult::failed, std::current_exception());
        wake_readers();
        return;
      }
      while (const std::optional<std::size_t> slot = read_next()) {
        try {
          convert(*made, slots[*slot]);
        } catch (...) {
          thrown[*slot] = std::current_exception();
        }
        state[*slot] = converted_slot;
        join_ready();
        process_ready(*made);
      }
      // What was joined after this thread last looked is processed by the
      // thread that joined it; this one only helps while there is some.
      process_ready(*made);
      try {
        if (!finish(*made)) end_pass(PassResult::failed, nullptr);
      } catch (...) {
        end_pass(PassResult::failed, std::current_exception());
      }
      if (stop) wake_readers();
    };

    // The calling thread works beside the others; whatever ends the pass,
    // they are all stopped and joined before it returns or throws.
    std::vector<std::thread> threads;
    try {
      threads.reserve(workers - 1);
      for (unsigned i = 1; i < workers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // The machine gives no more threads: those started do the work.
    } catch (...) {
      end_pass(PassResult::failed, std::current_exception());
      wake_readers();
    }
    work();
    for (std::thread& t : threads) t.join();
    if (fatal) std::rethrow_exception(fatal);
    return outcome.value_or(PassResult::done);
  }

  auto worker = make_worker();
  Chunk chunk;
  while (read(chunk)) {
    if (!keep_going()) return PassResult::cancelled;
    convert(worker, chunk);
    if (!join(chunk)) return PassResult::failed;
    process(worker, chunk);
    if (!write(worker, chunk)) return PassResult::failed;
  }
  return finish(worker) ? PassResult::done : PassResult::failed;
}

/// The same with nothing left to do after the join.
template <class Chunk, class MakeWorker, class Read, class KeepGoing, class Convert, class Join>
PassResult run_ordered_pipeline(unsigned workers, MakeWorker make_worker, Read read, KeepGoing keep_going,
                                Convert convert, Join join) {
  return run_ordered_pipeline<Chunk>(
      workers, make_worker, read, keep_going, convert, join, [](auto&, Chunk&) {}, [](auto&, Chunk&) { return true; },
      [](auto&) { return true; });
}

}  // namespace gridpin
