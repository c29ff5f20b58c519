#include "downloads/glib_worker.h"

#include <utility>

namespace bz {

GlibWorker::GlibWorker() : context_(g_main_context_new()) {
  thread_ = std::thread([this] { Run(); });
}

GlibWorker::~GlibWorker() {
  if (thread_.joinable())
    Stop();
  // Sources posted after the stop are destroyed with the context, and their
  // functions with them.
  g_main_context_unref(context_);
}

void GlibWorker::Post(std::function<void()> function) {
  // An idle source rather than g_main_context_invoke: that one runs the
  // function on the calling thread when nobody iterates the context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(function)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context_);
  g_source_unref(source);
}

void GlibWorker::Stop(std::function<bool()> finished, std::function<void()> last) {
  Post([this, finished = std::move(finished), last = std::move(last)]() mutable {
    finished_ = std::move(finished);
    last_ = std::move(last);
    stopping_ = true;
  });
  thread_.join();
}

void GlibWorker::Run() {
  g_main_context_push_thread_default(context_);
  while (!stopping_ || (finished_ && !finished_()))
    g_main_context_iteration(context_, TRUE);
  if (last_)
    last_();
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

}  // namespace bz
