#include "platform/stack/blocking_call.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::stack::detail {
namespace {

// One worker: a thread that runs the tasks handed to it, one at a time, and offers itself again
// after each.
struct Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::function<void()> task;  // guarded by mutex; empty while idle
};

// The idle workers. Never destroyed: the workers wait on it until the process ends.
struct Pool {
  std::mutex mutex;
  std::vector<Worker*> idle;  // guarded by mutex
};

Pool& pool() {
  static Pool* const pool = new Pool;
  return *pool;
}

void serve(Worker* worker) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(worker->mutex);
      worker->wake.wait(lock, [worker] { return static_cast<bool>(worker->task); });
      task = std::move(worker->task);
      worker->task = nullptr;
    }
    task();
    task = nullptr;
    std::lock_guard lock(pool().mutex);
    pool().idle.push_back(worker);
  }
}

}  // namespace

void run_on_worker(std::function<void()> task) {
  Worker* worker = nullptr;
  {
    std::lock_guard lock(pool().mutex);
    if (!pool().idle.empty()) {
      worker = pool().idle.back();
      pool().idle.pop_back();
    }
  }
  if (!worker) {
    worker = new Worker;
    std::thread(serve, worker).detach();
  }
  {
    std::lock_guard lock(worker->mutex);
    worker->task = std::move(task);
  }
  worker->wake.notify_one();
}

}  // namespace platform::stack::detail
