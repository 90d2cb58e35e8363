// The message box for large replies: construction and first show (until it has shown and painted
// once) of `message_box` with a 1 MB reply in lines, a 1 MB reply on one line, 1 MB of Chinese
// alone (no line end, no byte below 0x40) and a 4 KB HTML page, each against a plain QMessageBox
// of a 20-character text, measured alternately in the same run, both shown and closed the same
// way. Counters: box_ms and plain_ms (medians), ratio box / plain, and for the 1 MB cases
// meets_target (ratio <= 20).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/gui/gui.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Runs `show` (which shows a modal box and returns when it is closed) and returns the ms until
// the box had shown and painted once; the box is then closed from its own loop.
double first_show_ms(const std::function<void()>& show) {
  struct Closer : QObject {
    QElapsedTimer clock;
    double shown_ms = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* box = qobject_cast<QDialog*>(watched);
      if (event->type() == QEvent::Show && box && shown_ms < 0) {
        QTimer::singleShot(0, box, [this, box] {
          box->repaint();
          shown_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
          box->accept();
        });
      }
      return false;
    }
  } closer;
  qApp->installEventFilter(&closer);
  closer.clock.start();
  show();
  qApp->removeEventFilter(&closer);
  return closer.shown_ms;
}

void compare_with_plain_box(benchmark::State& state, const std::string& text, double budget) {
  const QString small = QStringLiteral("abcdefghijklmnopqrst");
  std::vector<double> box_ms, plain_ms;
  for (auto _ : state) {
    box_ms.push_back(first_show_ms([&] { platform::gui::message_box(text); }));
    plain_ms.push_back(first_show_ms([&] {
      QMessageBox plain(QMessageBox::NoIcon, QStringLiteral("title"), small, QMessageBox::Ok);
      plain.exec();
    }));
  }
  const double box = median(box_ms), plain = median(plain_ms);
  state.counters["box_ms"] = box;
  state.counters["plain_ms"] = plain;
  state.counters["ratio"] = box / plain;
  if (budget > 0) state.counters["meets_target"] = box / plain <= budget;
}

std::string reply_in_lines() {
  std::string page;
  for (int i = 0; page.size() < (1u << 20); ++i) {
    page += platform::codepage::utf8_to_cp936("<tr><td>第" + std::to_string(i) +
                                              "行</td><td>服务器错误</td></tr>\r\n");
  }
  return page;
}

std::string reply_on_one_line() {
  std::string line;
  while (line.size() < (1u << 20)) line += "<span class=\"error\">Internal Server Error</span>";
  return line;
}

// 1 MB of Chinese alone: no byte of it is below 0x40.
std::string reply_all_chinese() {
  const std::string sentence = platform::codepage::utf8_to_cp936("服务器内部错误，请稍后再试。");
  std::string text;
  while (text.size() < (1u << 20)) text += sentence;
  return text;
}

std::string html_page_4k() {
  std::string page = "<html><head><title>500</title></head><body>";
  while (page.size() < 4096) page += "<p>Internal Server Error: the request failed.</p>\n";
  return page + "</body></html>";
}

void BM_MessageBox1MBInLines(benchmark::State& state) {
  compare_with_plain_box(state, reply_in_lines(), 20);
}
BENCHMARK(BM_MessageBox1MBInLines)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_MessageBox1MBOnOneLine(benchmark::State& state) {
  compare_with_plain_box(state, reply_on_one_line(), 20);
}
BENCHMARK(BM_MessageBox1MBOnOneLine)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_MessageBox1MBAllChinese(benchmark::State& state) {
  compare_with_plain_box(state, reply_all_chinese(), 20);
}
BENCHMARK(BM_MessageBox1MBAllChinese)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_MessageBox4KBHtmlPage(benchmark::State& state) {
  compare_with_plain_box(state, html_page_4k(), 0);
}
BENCHMARK(BM_MessageBox4KBHtmlPage)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::gui::Application application(argc, argv);
  // The first box of the process loads fonts and styles; neither side should pay for that.
  first_show_ms([] { platform::gui::message_box("warm up"); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
