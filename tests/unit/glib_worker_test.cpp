/*
 * Checks that GlibWorker runs posted functions on one thread of its own, in order, that
 * asynchronous GLib calls started there report back there, and what a stop waits for and what it
 * drops. Plain variables filled on the worker are read by the test's thread only after a
 * destructor, a Stop or a ready future shows that the worker is done with them.
 */
#include "downloads/glib_worker.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bz {
namespace {

using namespace std::chrono_literals;

// An upper bound for a wait that ends as soon as the result is there, so only a failing run takes
// this long.
constexpr auto kDeadline = 60s;

TEST(GlibWorker, RunsWhatIsPostedOnItsOwnThreadInTheOrderPosted) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  {
    // The block ends the worker's life before the checks, and its destructor must have run all
    // hundred functions by then.
    GlibWorker worker;
    for (int i = 0; i < 100; ++i)
      worker.Post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_NE(threads[i], std::this_thread::get_id());
    EXPECT_EQ(threads[i], threads[0]);
  }
}

// What a function started there reports on the worker, not on the process's
// default context, which nobody turns here.
TEST(GlibWorker, AnAsynchronousCallStartedThereReportsThere) {
  GlibWorker worker;
  struct Seen {
    std::thread::id started;
    std::promise<std::thread::id> reported;
  };
  auto seen = std::make_shared<Seen>();
  std::future<std::thread::id> reported = seen->reported.get_future();
  worker.Post([seen] {
    seen->started = std::this_thread::get_id();
    // A GTask reports to the thread-default context of the thread that creates it, so it has to be
    // created inside the posted function.
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
          static_cast<Seen*>(data)->reported.set_value(std::this_thread::get_id());
        },
        seen.get());
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer, GCancellable*) {
      g_task_return_boolean(running, TRUE);
    });
    // g_task_run_in_thread holds its own reference, so this one can go before the task has
    // finished.
    g_object_unref(task);
  });
  ASSERT_EQ(reported.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(reported.get(), seen->started);
}

// The stop waits for what the worker still has under way: a source of its
// own that takes three turns, then the last step, all on the worker.
TEST(GlibWorker, StopTurnsUntilFinishedThenRunsTheLastStep) {
  GlibWorker worker;
  std::thread::id worker_thread;
  int turns = 0;
  std::vector<std::string> steps;
  worker.Post([&] {
    worker_thread = std::this_thread::get_id();
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) {
          // The counter reaches 1 and 2 and the source stays; at 3 it removes itself.
          return ++*static_cast<int*>(data) < 3 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        &turns, nullptr);
    g_source_attach(source, worker.context());
    // The context keeps its own reference once the source is attached.
    g_source_unref(source);
  });
  worker.Post([&] { steps.push_back("posted before the stop"); });
  // The first function is asked whether the work is finished, and the second runs once it has said
  // yes. Both must run on the worker's thread, before Stop returns.
  worker.Stop(
      [&] {
        EXPECT_EQ(std::this_thread::get_id(), worker_thread);
        return turns == 3;
      },
      [&] {
        EXPECT_EQ(std::this_thread::get_id(), worker_thread);
        steps.push_back("last, after " + std::to_string(turns) + " turns");
      });
  EXPECT_EQ(steps, (std::vector<std::string>{"posted before the stop", "last, after 3 turns"}));
}

TEST(GlibWorker, WhatIsPostedAfterTheStopIsDroppedUnrun) {
  auto held = std::make_shared<int>(0);
  std::atomic<bool> ran = false;
  {
    GlibWorker worker;
    worker.Stop();
    worker.Post([held, &ran] { ran = true; });
    // One count is the test's own and the other sits in the dropped function, which is kept until
    // the worker is destroyed.
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace bz
