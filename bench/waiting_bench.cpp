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
// BM_SmallGets*: 1,000 small GETs per iteration through winhttp_request against a bare libcurl
// easy handle per request (see http_bench_support.h), with the GUI platform alive and MainWindow
// shown: once with the repaint pump and the busy cursor installed, once with both removed.
// Budget: ratio <= 1.10 with the pump.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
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

void BM_SmallGetsWithRepaintPump(benchmark::State& state) {
  app::start({Text("127.0.0.1"), 9, 9});
  compare_small_gets(state, "winhttp", winhttp_get);
  main_window()->close();
}
BENCHMARK(BM_SmallGetsWithRepaintPump)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SmallGetsWithoutRepaintPump(benchmark::State& state) {
  app::start({Text("127.0.0.1"), 9, 9});
  auto pump = platform::set_repaint_pump({});
  auto busy = platform::set_busy_indicator({});
  compare_small_gets(state, "winhttp", winhttp_get);
  platform::set_busy_indicator(std::move(busy));
  platform::set_repaint_pump(std::move(pump));
  main_window()->close();
}
BENCHMARK(BM_SmallGetsWithoutRepaintPump)->Iterations(3)->Unit(benchmark::kMillisecond);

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
