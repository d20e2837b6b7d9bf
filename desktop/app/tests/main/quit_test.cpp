// The orderly quit. Its flag is process-wide and never cleared, so this program holds this one test.
#include <gtest/gtest.h>

#include "diag/session.h"
#include "recording_support.h"

namespace vornic_desktop::testing {
namespace {

class QuitTest : public Orchestration {};

TEST_F(QuitTest, QuitWhileRecordingStopsWaitsAtMostThirtySecondsAndExitsOnce) {
  serve_meeting();
  auto finish = gate();
  svc.handle("POST", "/meetings/m1/finish", [finish](const fake::Recorded&) {
    finish->pass();
    return fake::Reply::json(200, json::Value::object());
  });
  ASSERT_TRUE(fs::create_dirs(diag::marker().parent_path()));
  ASSERT_TRUE(fs::write_file(diag::marker(), "2026-03-01T09:00:00+00:00"));
  ASSERT_TRUE(start_recording(app));
  ASSERT_TRUE(eventually([&] { return waits->count() == 1; }));
  EXPECT_TRUE(awake());

  quit_app(app);
  ASSERT_TRUE(eventually([&] { return exit_calls.load() == 1; }));
  EXPECT_EQ(exit_code.load(), 0);
  EXPECT_TRUE(QUITTING.load());
  // The finishing job never ended: the quit gave it 30 s in 200 ms steps and no more.
  EXPECT_EQ(time.sleeps_of(200ms), 150u);
  EXPECT_EQ(busy(), 1u);
  EXPECT_EQ(recorder->stops.load(), 1);
  EXPECT_TRUE(processing());
  EXPECT_FALSE(awake());
  EXPECT_FALSE(stdfs::exists(diag::marker()));

  const int threads = running();
  quit_app(app);
  EXPECT_EQ(running(), threads);
  finish->open();
  ASSERT_TRUE(eventually([&] { return busy() == 0 && running() == 0; }));
  EXPECT_EQ(exit_calls.load(), 1);
  EXPECT_EQ(svc.requests("POST", "/meetings/m1/finish").size(), 1u);
}

}  // namespace
}  // namespace vornic_desktop::testing
