#include "supervisor.h"

#include <unistd.h>

#include "call_window.h"
#include "log.h"
#include "window_file.h"

namespace vornic_capture {

Supervisor::Next Supervisor::tick() {
  if (deps_.currentParent() != run_.parentPid) {
    logLine("родительский процесс завершился — останавливаюсь");
    return Next::Stop;
  }
  if (secondsSince(run_.wav->lastAppend()) > 2.0) run_.wav->padToNow();

  const bool audioFailed = run_.audioStream && run_.audioStream->failed();
  if (audioFailed || (secondsSince(run_.wav->lastAppend()) > 5.0 && secondsSince(run_.lastRestart) > 30.0))
    restartAudio();

  if (run_.frameOutput && run_.frameOutput->failed()) {
    run_.frameStream.reset();  // it ended by itself; its own line said why
    run_.frameOutput.reset();
    watchedId_.reset();
  }

  const std::optional<uint32_t> choice = run_.windowFile ? readWindowChoice(*run_.windowFile) : std::nullopt;
  if (watchingEnabled() && (tick_ % 5 == 0 || choice != lastChoice_)) {
    if (choice) searchChosen(*choice, true);
    else searchAuto(false);
  }
  lastChoice_ = choice;
  ++tick_;
  return Next::Continue;
}

void Supervisor::restartAudio() {
  run_.lastRestart = deps_.clock.now();
  logLine("системный звук не идёт — перезапускаю захват");
  if (run_.audioStream) run_.audioStream->stop();
  run_.wav->padToNow();
  auto started = deps_.audio.start(*run_.wav);
  if (!started) return;  // the old, stopped stream stays; a failed one is retried next tick
  run_.audioStream = std::move(*started);
  logLine("системный звук снова пишется");
}

void Supervisor::searchChosen(uint32_t id, bool chosen) {
  auto snap = deps_.windows->snapshot(false);
  if (!snap) return searchAuto(chosen);
  for (const auto& w : snap->windows) {
    if (w.id != id) continue;
    if (watchedId_ != id) switchWatch(&w, chosen);
    return;
  }
  if (tick_ % 30 == 0) logLine("выбранное окно " + std::to_string(id) + " закрыто — ищу звонок сам");
  searchAuto(chosen);
}

void Supervisor::searchAuto(bool chosen) {
  auto snap = deps_.windows->snapshot(true);
  if (!snap) {
    if (watchedId_) switchWatch(nullptr, chosen);
    return;
  }
  if (auto call = findCallWindow(*snap)) {
    if (watchedId_ != call->id) switchWatch(&*call, chosen);
    return;
  }
  if (tick_ % 30 == 0) logLine("окно звонка не найдено (имена с экрана не читаю), видны: " + describeWindows(*snap));
  if (watchedId_) switchWatch(nullptr, chosen);
}

void Supervisor::switchWatch(const WindowInfo* window, bool chosen) {
  if (run_.frameStream) {
    run_.frameStream->stop();
    run_.frameStream.reset();
    run_.frameOutput.reset();
    watchedId_.reset();
  }
  if (window == nullptr) return;
  auto sink = deps_.newFrameSink();
  auto watch = deps_.windows->watch(*window, sink);
  if (!watch) {
    logLine("не удалось смотреть окно: " + watch.error().message + " — звук пишется дальше");
    return;
  }
  run_.frameStream = std::move(*watch);
  run_.frameOutput = std::move(sink);
  watchedId_ = window->id;
  const std::string app = window->app ? window->app->name : "";
  logLine(std::string("смотрю окно") + (chosen ? " (выбрано)" : "") + ": " + (window->app ? app : "?") + " \u2014 " +
          window->title);
  if (run_.roomFile) writeRoomFile(*run_.roomFile, app, window->title);
}

void Supervisor::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (run_.audioStream) run_.audioStream->stop();
  if (run_.frameStream) run_.frameStream->stop();
  run_.wav->padToNow();
  run_.wav->close();
  if (run_.marksFd >= 0) ::close(run_.marksFd);
  if (run_.rosterFd >= 0) ::close(run_.rosterFd);
  run_.marksFd = run_.rosterFd = -1;
  logLine("остановлено");
}

}  // namespace vornic_capture
