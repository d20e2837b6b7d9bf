#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "platform/main_loop.h"

namespace vornic_desktop {
namespace {

// Owns the default main context like a running loop would, and records the error lines.
class MainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    diag::log::set_hook([this](diag::log::Level level, std::string_view, std::string_view message) {
      if (level != diag::log::Level::Error) return;
      std::lock_guard lock(mu_);
      errors_.emplace_back(message);
    });
  }
  void TearDown() override {
    diag::log::set_hook(nullptr);
    g_main_context_release(g_main_context_default());
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mu_);
    return errors_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> errors_;
};

TEST_F(MainLoop, OnTheLoopWorkRunsAtOnceAndAThrowIsLoggedNotPassedOn) {
  bool ran = false;
  main_loop::run([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_NO_THROW(main_loop::run([] { throw std::runtime_error("сбой"); }));
  EXPECT_EQ(errors(), std::vector<std::string>{"Ошибка в главном цикле: сбой"});
}

TEST_F(MainLoop, WorkFromAnotherThreadRunsOnTheLoopInOrderAndAThrowDoesNotStopIt) {
  const auto loop_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> off_loop{false};
  bool done = false;
  std::thread poster([&] {
    main_loop::run([&] {
      order.push_back(1);
      off_loop = std::this_thread::get_id() != loop_thread;
    });
    main_loop::run([] { throw std::runtime_error("сбой"); });
    main_loop::run([&] { order.push_back(2), done = true; });
  });
  poster.join();
  EXPECT_TRUE(order.empty());  // queued, not run on the posting thread
  for (int i = 0; !done && i < 1000; ++i) g_main_context_iteration(g_main_context_default(), TRUE);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(off_loop);
  EXPECT_EQ(errors(), std::vector<std::string>{"Ошибка в главном цикле: сбой"});
}

}  // namespace
}  // namespace vornic_desktop
