// The windows while a request waits, and what keeping them painted costs a request.
//
// BM_RepaintGapDuringSilentLogin: a login against a scripted server that stays silent for 3 s
// before it answers, with MainWindow asking to be repainted every 5 ms; the longest gap between
// two repaints of MainWindow from the click until the answer's box shows. Beside it, in the same
// run, the same login with the repaint pump removed (the windows as they were: frozen for the
// whole wait), and the longest of 3 s of 25 ms sleeps: how late this machine wakes a sleeping
// process, which widens any gap by as much. Counters: gap_ms (the median over three logins of
// each one's longest gap), worst_gap_ms, gap_without_pump_ms, sleep_25ms_worst_ms,
// meets_target (gap_ms <= 100).
//
// BM_SmallGets: small GETs through winhttp_request against a bare libcurl easy handle per request
// (see http_bench_support.h), with the GUI platform alive and MainWindow shown, in four setups
// measured in the same run, in blocks of 50 requests that take turns, each setup first in turn
// (a burst of load on the shared machine spoils a block of each rather than one figure), 1,000
// requests of each per iteration:
//   bare               bare libcurl: the baseline every ratio is against;
//   no_pumps           winhttp_request with nothing installed, as where no GUI exists;
//   no_repaint_pump    the GUI's event pump alone: the dispatch points the request makes anyway
//                      (each one QCoreApplication::processEvents);
//   with_repaint_pump  the GUI as it runs: event pump, repaint pump and busy cursor.
// Counters: <setup>_us (median block, per request) and <setup>_ratio (to bare), with the CPU time
// of the calling thread beside them (<setup>_cpu_us, <setup>_cpu_ratio); the two costs apart:
// repaint_pump_us and repaint_pump_ratio (with_repaint_pump against no_repaint_pump: what the
// repaint pump and busy cursor add), dispatch_points_us (no_repaint_pump against no_pumps: what
// the fixed dispatch points add); dispatch_points_per_request and repaint_calls_per_request
// (counted on a separate pass), dispatch_point_us (one dispatch with nothing pending, measured
// in the same run); meets_target (with_repaint_pump_ratio <= 1.10).
#include <benchmark/benchmark.h>
#include <poll.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/account.h"
#include "app/startup.h"
#include "base/literal.h"
#include "bench/http_bench_support.h"
#include "net/winhttp_request.h"
#include "platform/events/events.h"
#include "platform/gui/gui.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace bench_support;

QWidget* main_window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == QLatin1String("MainWindow")) return w;
  }
  return nullptr;
}

// Notes when the message box shows and closes it from its own loop.
class BoxCloser : public QObject {
 public:
  BoxCloser() { qApp->installEventFilter(this); }
  ~BoxCloser() override { qApp->removeEventFilter(this); }
  qint64 shown_at = -1;
  QElapsedTimer* clock = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QDialog*>(watched);
    if (event->type() == QEvent::Show && box && box->objectName() == QLatin1String("message_box")) {
      if (shown_at < 0) shown_at = clock->elapsed();
      QTimer::singleShot(0, box, &QDialog::accept);
    }
    return false;
  }
};

// Paint times of a widget, in ms on `clock`.
class PaintLog : public QObject {
 public:
  PaintLog(QWidget* widget, QElapsedTimer* clock) : widget_(widget), clock_(clock) {
    widget->installEventFilter(this);
  }
  ~PaintLog() override { widget_->removeEventFilter(this); }
  std::vector<qint64> times;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) times.push_back(clock_->elapsed());
    return false;
  }

 private:
  QWidget* widget_;
  QElapsedTimer* clock_;
};

// The longest gap between two repaints from the click until the box shows (the click and the
// box count as the ends), in ms.
double longest_repaint_gap() {
  test_support::ScriptedServer server(
      {{test_support::wait_ms(3000),
        test_support::send(test_support::reply("200 OK", ZH("密码错误").bytes()))}});
  app::start({Text("127.0.0.1"), server.port(), server.port()});
  QWidget* main = main_window();
  qint64 longest = 0;
  {
    QElapsedTimer clock;
    PaintLog paints(main, &clock);
    BoxCloser boxes;
    boxes.clock = &clock;
    QTimer asks;
    QObject::connect(&asks, &QTimer::timeout, main, [main] { main->update(); });
    asks.start(5);
    clock.start();
    app::login(Text("u"), Text("p"));
    asks.stop();
    qint64 last = 0;
    for (qint64 t : paints.times) {
      if (t > boxes.shown_at) break;
      longest = std::max(longest, t - last);
      last = t;
    }
    longest = std::max(longest, boxes.shown_at - last);
  }
  main->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return static_cast<double>(longest);
}

// The machine's own lateness: the longest interval in 3 s of 25 ms sleeps (each wait on the
// network is a string of such sleeps).
double longest_sleep_ms() {
  Clock::time_point last = Clock::now();
  const Clock::time_point end = last + std::chrono::seconds(3);
  double longest = 0;
  while (last < end) {
    ::poll(nullptr, 0, 25);
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, seconds(now - last) * 1000);
    last = now;
  }
  return longest;
}

void BM_RepaintGapDuringSilentLogin(benchmark::State& state) {
  std::vector<double> gaps;
  for (auto _ : state) gaps.push_back(longest_repaint_gap());
  auto pump = platform::set_repaint_pump({});
  const double gap_without = longest_repaint_gap();
  platform::set_repaint_pump(std::move(pump));
  state.counters["sleep_25ms_worst_ms"] = longest_sleep_ms();
  const double worst = *std::max_element(gaps.begin(), gaps.end());
  std::sort(gaps.begin(), gaps.end());
  state.counters["gap_ms"] = gaps[gaps.size() / 2];
  state.counters["worst_gap_ms"] = worst;
  state.counters["gap_without_pump_ms"] = gap_without;
  state.counters["meets_target"] = gaps[gaps.size() / 2] <= 100;
}
BENCHMARK(BM_RepaintGapDuringSilentLogin)->Iterations(3)->Unit(benchmark::kMillisecond);

std::size_t winhttp_get(const std::string& url) {
  ByteSet bytes;
  const Text text = winhttp_request(Text(url), {.body_bytes = &bytes});
  benchmark::DoNotOptimize(text);
  return static_cast<std::size_t>(bytes.length());
}

// The three things the GUI installs, taken out for the benchmark's own turns and put back after.
struct Installed {
  std::function<void()> event_pump = platform::set_event_pump({});
  std::function<void()> repaint_pump = platform::set_repaint_pump({});
  std::function<void(bool)> busy_indicator = platform::set_busy_indicator({});
  ~Installed() {
    platform::set_event_pump(event_pump);
    platform::set_repaint_pump(repaint_pump);
    platform::set_busy_indicator(busy_indicator);
  }
  Installed() = default;
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

struct Setup {
  const char* name;
  bool winhttp;  // else bare libcurl
  bool event_pump;
  bool repaint_pump;  // and the busy cursor
  std::vector<double> blocks{};
  double cpu = 0;
};

void BM_SmallGets(benchmark::State& state) {
  app::start({Text("127.0.0.1"), 9, 9});
  LoopbackServer server(12);
  const std::string url = server.url();
  const Installed gui;
  std::vector<Setup> setups = {{"bare", false, false, false},
                               {"no_pumps", true, false, false},
                               {"no_repaint_pump", true, true, false},
                               {"with_repaint_pump", true, true, true}};
  constexpr int kBlock = 50;
  for (auto _ : state) {
    for (std::size_t round = 0; round < 20; ++round) {
      for (std::size_t turn = 0; turn < setups.size(); ++turn) {
        Setup& setup = setups[(round + turn) % setups.size()];  // each goes first in turn
        platform::set_event_pump(setup.event_pump ? gui.event_pump : nullptr);
        platform::set_repaint_pump(setup.repaint_pump ? gui.repaint_pump : nullptr);
        platform::set_busy_indicator(setup.repaint_pump ? gui.busy_indicator : nullptr);
        const double cpu = thread_cpu_seconds();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) setup.winhttp ? winhttp_get(url) : bare_get(url);
        setup.blocks.push_back(seconds(Clock::now() - start) / kBlock);
        setup.cpu += thread_cpu_seconds() - cpu;
      }
    }
  }

  // How often a request reaches each pump, counted apart from the timed turns.
  int dispatches = 0, repaint_calls = 0;
  platform::set_event_pump([&] {
    ++dispatches;
    gui.event_pump();
  });
  platform::set_repaint_pump([&] {
    ++repaint_calls;
    gui.repaint_pump();
  });
  platform::set_busy_indicator(gui.busy_indicator);
  for (int i = 0; i < kBlock; ++i) winhttp_get(url);
  // One dispatch point with nothing pending.
  constexpr int kDispatches = 10000;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kDispatches; ++i) gui.event_pump();
  const double dispatch_point = seconds(Clock::now() - start) / kDispatches;

  const double requests = static_cast<double>(setups[0].blocks.size()) * kBlock;
  const double bare = median(setups[0].blocks), bare_cpu = setups[0].cpu / requests;
  std::map<std::string, double> us;
  for (const Setup& setup : setups) {
    const double wall = median(setup.blocks), cpu = setup.cpu / requests;
    us[setup.name] = wall * 1e6;
    state.counters[std::string(setup.name) + "_us"] = wall * 1e6;
    state.counters[std::string(setup.name) + "_cpu_us"] = cpu * 1e6;
    if (setup.winhttp) {
      state.counters[std::string(setup.name) + "_ratio"] = wall / bare;
      state.counters[std::string(setup.name) + "_cpu_ratio"] = cpu / bare_cpu;
    }
  }
  state.counters["repaint_pump_us"] = us["with_repaint_pump"] - us["no_repaint_pump"];
  state.counters["repaint_pump_ratio"] = us["with_repaint_pump"] / us["no_repaint_pump"];
  state.counters["dispatch_points_us"] = us["no_repaint_pump"] - us["no_pumps"];
  state.counters["dispatch_points_per_request"] = static_cast<double>(dispatches) / kBlock;
  state.counters["repaint_calls_per_request"] = static_cast<double>(repaint_calls) / kBlock;
  state.counters["dispatch_point_us"] = dispatch_point * 1e6;
  state.counters["meets_target"] = us["with_repaint_pump"] / us["bare"] <= 1.10;
  main_window()->close();
}
BENCHMARK(BM_SmallGets)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::gui::Application application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
