// What a posted text costs as the page posts "init" again and again, as a page
// that reloads all day does: the time per "init" over the first and the last
// thousand of many, and the time of a call taken and of a text passed on after
// one "init" and after all of them. The figures at the end are given as ratios
// to those at the start, which are the floor.
//
//   init_bench [inits]     (default 100000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/handle_rpc.h"
#include "bridge/sys_api.h"
#include "common/window/dispatch_queue.h"
#include "common/window/window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSample = 1000;
const std::string kQuietCall = R"({"scope":"api","method":"WriteFile","params":["","x",false]})";
const std::string kPassedOn = R"({"scope":"api","method":"NoSuchMethod","params":[]})";

// A window that builds every statement as the program does and drops it.
class QuietWindow final : public bz::Window {
 public:
  QuietWindow() : Window(bz::handleRPC) {}

  // Hands over one text and runs what comes back until it has been handled.
  void Post(const std::string& message) {
    Deliver(message);
    scheduled_.RunUntilIdle([this] { return !Busy(); });
  }

  std::size_t bytes = 0;

 protected:
  void SetTitleImpl(std::string_view) override {}
  void EvalImpl(std::string statement) override { bytes += statement.size(); }
  void EvalAndWaitImpl(std::string statement) override { bytes += statement.size(); }
  void DispatchImpl(std::function<void()> function) override {
    (void)scheduled_.Push(std::move(function));
  }
  void RunImpl() override {}
  void ExitImpl() override {}

 private:
  bz::DispatchQueue scheduled_;
};

// Microseconds per text over `count` posts of `message`: the best of blocks of
// a hundred, since each text crosses to the operation sequence and back and a
// shared machine lets some crossings wait.
double MicrosEach(QuietWindow& window, const std::string& message, int count) {
  constexpr int kBlock = 100;
  double best = 0;
  for (int done = 0; done < count; done += kBlock) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kBlock; ++i)
      window.Post(message);
    double each = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBlock;
    if (done == 0 || each < best)
      best = each;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int inits = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (inits < 2 * kSample) {
    std::fprintf(stderr, "init_bench: at least %d inits\n", 2 * kSample);
    return 2;
  }
  bz::api = bz::StartValues("linux");
  bz::api.DataPath = "/nonexistent-home/.local/share/BrenikZarp/";
  {
    // A first round warms the caches and the allocator, so the start is a floor.
    QuietWindow warm_up;
    bz::w = &warm_up;
    MicrosEach(warm_up, "init", kSample);
    MicrosEach(warm_up, kQuietCall, kSample);
  }
  QuietWindow window;
  bz::w = &window;

  const double first_inits = MicrosEach(window, "init", kSample);
  const double first_call = MicrosEach(window, kQuietCall, kSample);
  const double first_passed = MicrosEach(window, kPassedOn, kSample);
  MicrosEach(window, "init", inits - 2 * kSample);
  const double last_inits = MicrosEach(window, "init", kSample);
  const double last_call = MicrosEach(window, kQuietCall, kSample);
  const double last_passed = MicrosEach(window, kPassedOn, kSample);

  std::printf("%d inits\n", inits);
  std::printf("%-22s %12s %12s %8s\n", "per text", "start (us)", "end (us)", "end/start");
  const struct {
    const char* name;
    double start;
    double end;
  } rows[] = {{"init", first_inits, last_inits},
              {"call taken", first_call, last_call},
              {"text passed on", first_passed, last_passed}};
  for (const auto& row : rows)
    std::printf("%-22s %12.2f %12.2f %8.2f\n", row.name, row.start, row.end, row.end / row.start);
  return window.bytes > 0 ? 0 : 1;
}
