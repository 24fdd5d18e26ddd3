// The ordered pipeline on its own, with plain numbers for chunks: whatever
// the number of workers and however long each conversion takes, the joins
// come in read order, and a failing join or a cancel stops the pass at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gridpin/ordered_pipeline.h"

namespace gridpin {
namespace {

struct Piece {
  int input = 0;
  int output = 0;
};

struct Steps {
  int pieces = 50;
  int fail_join_at = -1;  // the join of this piece fails
  int cancel_after = -1;  // keep_going says no after this many reads
  int throw_at = -1;  // the conversion of this piece throws std::bad_alloc
  int throw_join_at = -1;  // the join of this piece throws std::bad_alloc
  bool throw_making = false;  // making a worker throws
  bool slow_first = false;
  std::vector<int> joined;
  std::atomic<int> converted{0};
  std::atomic<int> workers_made{0};
  std::atomic<bool> first_done{false};
  std::atomic<int> ahead_of_first{-1};  // the furthest piece converted before the first was
  // Reads and joins may run on any thread, but never two reads at once
  // nor two joins at once.
  std::atomic<int> reading{0}, joining{0};
  std::atomic<bool> overlapped{false};

  PassResult run(unsigned workers) {
    int next = 0, reads = 0;
    return run_ordered_pipeline<Piece>(
        workers,
        [&] {
          if (throw_making) throw std::bad_alloc();
          return ++workers_made;
        },
        [&](Piece& p) {
          if (++reading != 1) overlapped = true;
          const bool got = next < pieces;
          if (got) {
            p.input = next++;
            ++reads;
          }
          --reading;
          return got;
        },
        [&] { return cancel_after < 0 || reads <= cancel_after; },
        [&](int& /*worker*/, Piece& p) {
          // A worker that takes long over the first piece: the others run
          // ahead, and their pieces must still wait for it.
          if (slow_first && p.input == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          if (p.input == throw_at) throw std::bad_alloc();
          p.output = p.input * 10;
          ++converted;
          if (p.input == 0) first_done = true;
          int seen = ahead_of_first;
          while (!first_done && p.input > seen && !ahead_of_first.compare_exchange_weak(seen, p.input)) {
          }
        },
        [&](Piece& p) {
          if (++joining != 1) overlapped = true;
          if (p.input == throw_join_at) {
            --joining;
            throw std::bad_alloc();
          }
          joined.push_back(p.output);
          --joining;
          return p.input != fail_join_at;
        });
  }
};

std::vector<int> tens(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i * 10);
  return v;
}

TEST(OrderedPipeline, JoinsInReadOrderWhateverTheWorkers) {
  for (unsigned workers : {0u, 1u, 2u, 7u}) {
    SCOPED_TRACE(workers);
    Steps s;
    EXPECT_EQ(s.run(workers), PassResult::done);
    EXPECT_EQ(s.joined, tens(0, 50));
    EXPECT_EQ(s.converted, 50);
    EXPECT_FALSE(s.overlapped);
  }
}

TEST(OrderedPipeline, NoWorkersRunsInlineOnOneWorkerState) {
  Steps s;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> where;
  int next = 0;
  const PassResult r = run_ordered_pipeline<Piece>(
      0, [&] { return ++s.workers_made; }, [&](Piece& p) { return next < 3 ? (p.input = next++, true) : false; },
      [] { return true; }, [&](int&, Piece&) { where.push_back(std::this_thread::get_id()); },
      [](Piece&) { return true; });
  EXPECT_EQ(r, PassResult::done);
  EXPECT_EQ(s.workers_made, 1);
  EXPECT_EQ(where, std::vector<std::thread::id>(3, caller));
}

// No thread only reads and waits: each of the `workers` threads, the
// calling one among them, converts, and each has a worker of its own.
TEST(OrderedPipeline, EveryThreadConvertsTheCallingOneAmongThem) {
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::set<std::thread::id> converting;
  std::atomic<int> made{0};
  int next = 0;
  const PassResult r = run_ordered_pipeline<Piece>(
      3, [&] { return ++made; }, [&](Piece& p) { return next < 30 ? (p.input = next++, true) : false; },
      [] { return true; },
      [&](int&, Piece&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex);
        converting.insert(std::this_thread::get_id());
      },
      [](Piece&) { return true; });
  EXPECT_EQ(r, PassResult::done);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(converting.size(), 3u);
  EXPECT_EQ(converting.count(caller), 1u);
}

TEST(OrderedPipeline, ASlowWorkerHoldsBackTheJoinNotTheOrder) {
  Steps s;
  s.slow_first = true;
  EXPECT_EQ(s.run(4), PassResult::done);
  EXPECT_EQ(s.joined, tens(0, 50));
  // While the first piece was held up, others were converted ahead of it,
  // but never past the slots in flight (two per worker).
  EXPECT_GT(s.ahead_of_first, 0);
  EXPECT_LT(s.ahead_of_first, 8);
}

TEST(OrderedPipeline, AFailingJoinStopsThePass) {
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    Steps s;
    s.fail_join_at = 5;
    EXPECT_EQ(s.run(workers), PassResult::failed);
    // Nothing after the failing piece is joined.
    EXPECT_EQ(s.joined, tens(0, 6));
  }
}

TEST(OrderedPipeline, ACancelStopsReadingAndJoining) {
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    Steps s;
    s.cancel_after = 10;
    EXPECT_EQ(s.run(workers), PassResult::cancelled);
    // The read that was answered with a cancel is not joined, nor anything
    // after it; what was joined came in order.
    ASSERT_LE(s.joined.size(), 10u);
    EXPECT_EQ(s.joined, tens(0, static_cast<int>(s.joined.size())));
  }
}

TEST(OrderedPipeline, AnEmptyInputIsDoneAtOnce) {
  for (unsigned workers : {0u, 2u}) {
    Steps s;
    s.pieces = 0;
    EXPECT_EQ(s.run(workers), PassResult::done);
    EXPECT_TRUE(s.joined.empty());
  }
}

// What a conversion cannot get (memory for a huge line) comes out on the
// calling thread in its turn, after the pieces before it are joined and
// with every worker stopped, so the caller can end the run as a failure.
TEST(OrderedPipeline, AThrowComesOutOnTheCallingThreadInItsTurn) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(workers);
    Steps steps;
    steps.throw_at = 7;
    EXPECT_THROW(steps.run(workers), std::bad_alloc);
    EXPECT_EQ(steps.joined, tens(0, 7));
  }
  // So does a throw in a join, which may run on any of the threads.
  for (unsigned workers : {0u, 4u}) {
    SCOPED_TRACE(workers);
    Steps steps;
    steps.throw_join_at = 9;
    EXPECT_THROW(steps.run(workers), std::bad_alloc);
    EXPECT_EQ(steps.joined, tens(0, 9));
  }
  for (unsigned workers : {0u, 4u}) {
    SCOPED_TRACE(workers);
    Steps steps;
    steps.throw_making = true;
    EXPECT_THROW(steps.run(workers), std::bad_alloc);
    EXPECT_TRUE(steps.joined.empty());
  }
}

}  // namespace
}  // namespace gridpin
