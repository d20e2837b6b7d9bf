// Launch at login at start-up: the "--autostart" test and switching it on, over a fake facility.
#include <gtest/gtest.h>

#include "diag/log.h"
#include "main/launch_at_login.h"

namespace vornic_desktop {
namespace {

TEST(LaunchAtLogin, OnlyAnArgumentThatIsExactlyAutostartCounts) {
  EXPECT_TRUE(launched_at_login({"/usr/bin/vornic-desktop", "--autostart"}));
  EXPECT_TRUE(launched_at_login({"--autostart"}));  // the program path counts too
  EXPECT_FALSE(launched_at_login({"/usr/bin/vornic-desktop"}));
  EXPECT_FALSE(launched_at_login({"/usr/bin/vornic-desktop", "--autostart=1", "-autostart", "--AUTOSTART"}));
}

class FakeLogin : public autostart::LaunchAtLogin {
 public:
  Result<bool> is_enabled() override {
    if (question_fails) return fail("нет ответа");
    return on;
  }
  Status enable() override {
    ++enables;
    if (enable_fails) return fail("папка только для чтения");
    on = true;
    return {};
  }
  Status disable() override { return {}; }
  bool on = false, question_fails = false, enable_fails = false;
  int enables = 0;
};

TEST(LaunchAtLogin, SwitchedOnUnlessOnAndAFailureIsOnlyAWarning) {
  struct Case {
    const char* name;
    bool on, question_fails, enable_fails;
    int enables;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"already on", true, false, false, 0, {}},
      {"off", false, false, false, 1, {}},
      {"the question fails", true, true, false, 1, {}},
      {"switching on fails", false, false, true, 1, {"Автозапуск не включился: папка только для чтения"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLogin login;
    login.on = c.on;
    login.question_fails = c.question_fails;
    login.enable_fails = c.enable_fails;
    std::vector<std::string> warnings;
    diag::log::set_hook([&](diag::log::Level l, std::string_view target, std::string_view m) {
      if (l == diag::log::Level::Warn && target == "vornic_desktop") warnings.emplace_back(m);
    });
    ensure_launch_at_login(login);
    diag::log::set_hook(nullptr);
    EXPECT_EQ(login.enables, c.enables);
    EXPECT_EQ(warnings, c.warnings);
  }
}

}  // namespace
}  // namespace vornic_desktop
