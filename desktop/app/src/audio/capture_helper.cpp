#include "audio/capture_helper.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "diag/log.h"
#include "util/fs.h"

namespace vornic_desktop::audio::capture {

namespace {

bool path_exists(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(p, ec);
}

std::string status_text(const process::ExitStatus& st) {
  if (st.signal != 0) return fmt::format("сигнал {}", st.signal);
  return fmt::format("код {}", st.code);
}

}  // namespace

std::optional<stdfs::path> helper_path() {
  if (const char* env = std::getenv("VORNIC_CAPTURE_BIN")) return stdfs::path(env);
  const auto exe = fs::self_exe();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  if (auto beside = exe->parent_path() / "vornic-capture"; path_exists(beside)) return beside;
#if !defined(NDEBUG) && defined(VORNIC_CAPTURE_DEV_BIN)
  if (stdfs::path dev = VORNIC_CAPTURE_DEV_BIN; path_exists(dev)) return dev;
#endif
  return std::nullopt;
}

Helper::Helper(HelperOptions options) : options_(std::move(options)) {}

Helper::~Helper() { abandon_child(); }

// process::Child kills what it owns when destroyed; a capture program we let go must keep running until
// it notices (within 2 s) that we are gone or finishes by itself, so ownership is released instead.
void Helper::abandon_child() {
  if (child_ && child_->running()) child_->release();
  child_.reset();
}

Status Helper::start(const stdfs::path& wav) {
  const auto program = options_.find ? options_.find() : std::nullopt;
  if (!program) return fail("не найден vornic-capture");
  const auto folder = wav.parent_path();
  const std::vector<std::string> argv = {program->string(),
                                         "--audio",
                                         wav.string(),
                                         "--marks",
                                         (folder / "speakers.jsonl").string(),
                                         "--roster",
                                         (folder / "roster.jsonl").string(),
                                         "--window-file",
                                         (folder / "window.txt").string()};

  // Each start reopens the log (rotating it when oversized) so the child's lines land in the current file.
  auto log = options_.log_file ? options_.log_file() : std::nullopt;
  process::SpawnOptions spawn_options;
  spawn_options.in = process::Stdio::inherit();
  spawn_options.out = process::Stdio::inherit();
  spawn_options.err = log ? process::Stdio::from_fd(log->get()) : process::Stdio::inherit();
  auto child = process::spawn(argv, spawn_options);
  if (!child) return fail(std::move(child.error()).context(fmt::format("запуск {}", program->string())));

  abandon_child();
  child_ = std::move(*child);

  Sleeper& sleeper = options_.sleeper ? *options_.sleeper : real_sleeper();
  sleeper.sleep_for(options_.proof_of_life);
  if (auto st = child_->try_wait()) {
    child_.reset();
    return failf("vornic-capture завершился ({}) — проверьте разрешение «Запись экрана и системного звука»",
                 status_text(*st));
  }
  return {};
}

Status Helper::stop() {
  if (!child_) return {};
  process::Child child = std::move(*child_);
  child_.reset();
  // Its outcome does not matter: a program that already ended is collected by the wait below.
  (void)::kill(child.pid(), SIGINT);
  if (child.wait_for(options_.stop_grace)) return {};
  diag::log::warn(kLogTarget, "vornic-capture не завершился за {:.1f} с после SIGINT — завершаю принудительно",
                  std::chrono::duration<double>(options_.stop_grace).count());
  (void)::kill(child.pid(), SIGKILL);
  auto st = child.wait();
  if (!st) return fail(std::move(st.error()));
  return {};
}

}  // namespace vornic_desktop::audio::capture
