// A thread of its own that turns a GMainContext of its own. Functions posted
// from any thread run there one after another, in the order each thread
// posted them; the context is the thread's default, so the GIO calls started
// there report there too. What the worker's functions touch is the worker's
// alone: other threads reach it only by posting.
#pragma once

#include <glib.h>

#include <functional>
#include <thread>

namespace bz {

class GlibWorker {
 public:
  GlibWorker();
  // Stops, when Stop was not called, as soon as the functions posted so far
  // have run.
  ~GlibWorker();
  GlibWorker(const GlibWorker&) = delete;
  GlibWorker& operator=(const GlibWorker&) = delete;

  // Any thread, until the worker has stopped; a function posted later is
  // dropped unrun.
  void Post(std::function<void()> function);

  // For sources and calls that are to report on the worker.
  GMainContext* context() const { return context_; }

  // Ends the thread and waits for it: once the functions posted before have
  // run, the context turns until `finished` holds (checked on the worker
  // after each turn), then `last` runs there and whatever is ready without
  // waiting. Not from the worker itself; once.
  void Stop(std::function<bool()> finished = {}, std::function<void()> last = {});

 private:
  void Run();

  GMainContext* const context_;
  // The worker's: set by the function Stop posts.
  bool stopping_ = false;
  std::function<bool()> finished_;
  std::function<void()> last_;
  std::thread thread_;
};

}  // namespace bz
