/*
 * Exercises QtRunLoop's queued and delayed calls on a real Qt event loop. A test builds its own
 * run loop on the main thread, queues closures that change local variables, and then turns the
 * event loop with spinUntil or spinFor before it checks them. Tests that expect silence spin for a
 * fixed time, so that an unwanted call has a chance to show. main creates the QCoreApplication
 * first, because event loops and timers need one.
 */
#include "platform/linux/qt_run_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

namespace hushgate {
namespace {

const std::vector<std::string> kModes{kRunLoopCommonModes, kDefaultRunLoopMode};

// Runs the event loop until `done` or a generous limit; the limit only keeps a
// broken build from hanging, no test depends on it.
template <typename Done>
void spinUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(QtRunLoop, MainThreadWorkRunsLaterOnTheMainThreadInOrder) {
  QtRunLoop runLoop;
  std::vector<int> order;
  std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::thread> threads;
  std::atomic<int> fromThreads{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i)
        runLoop.performOnMainThread([&] {
          EXPECT_EQ(std::this_thread::get_id(), mainThread);
          ++fromThreads;
        });
    });
  // `i` is copied into each closure, since the closures run after this loop is over.
  for (int i = 0; i < 3; ++i) runLoop.performOnMainThread([&order, i] { order.push_back(i); });
  // This thread has processed no events yet, so an entry here could only come from an inline call.
  EXPECT_TRUE(order.empty()) << "never runs inline";
  for (auto& thread : threads) thread.join();
  spinUntil([&] { return fromThreads == 400 && order.size() == 3; });
  EXPECT_EQ(fromThreads, 400);
  // Order is checked for one thread's requests only; the 4 x 100 calls from the workers may
  // interleave freely and are just counted.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(QtRunLoop, CancelStopsEveryPendingRequestOfThatTargetOnly) {
  QtRunLoop runLoop;
  int a = 0, b = 0;
  // Targets are told apart by address, so two variables with the same value are still two targets.
  const int targetA = 0, targetB = 0;
  runLoop.performAfterDelay(&targetA, 0.05, kModes, [&] { ++a; });
  // Even with no delay this request is still pending at the cancel, as no event is processed in
  // between.
  runLoop.performAfterDelay(&targetA, 0.0, kModes, [&] { ++a; });
  runLoop.performAfterDelay(&targetB, 0.05, kModes, [&] { ++b; });
  runLoop.cancelPerforms(&targetA);
  spinUntil([&] { return b == 1; });
  // b's request was due at the same 50 ms as a's first, so another 100 ms would reveal a surviving
  // request of a.
  spinFor(100);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
}

TEST(QtRunLoop, ARequestMayReArmAndCancelItsOwnTarget) {
  QtRunLoop runLoop;
  const int target = 0;
  int ticks = 0;
  // Ticks 1 and 2 re-arm; tick 3 cancels from inside its own call, with no further request made.
  std::function<void()> tick = [&] {
    ++ticks;
    if (ticks < 3)
      runLoop.performAfterDelay(&target, 0.01, kModes, tick);
    else
      runLoop.cancelPerforms(&target);
  };
  runLoop.performAfterDelay(&target, 0.01, kModes, tick);
  spinUntil([&] { return ticks >= 3; });
  // Five times the 10 ms period, enough for a fourth tick to show.
  spinFor(50);
  EXPECT_EQ(ticks, 3);
}

TEST(QtRunLoop, NothingRunsAfterShutDown) {
  QtRunLoop runLoop;
  const int target = 0;
  int ran = 0;
  runLoop.performOnMainThread([&] { ++ran; });
  runLoop.performAfterDelay(&target, 0.0, kModes, [&] { ++ran; });
  runLoop.shutDown();
  runLoop.performOnMainThread([&] { ++ran; });
  runLoop.performAfterDelay(&target, 0.0, kModes, [&] { ++ran; });
  spinFor(50);
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace hushgate

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
