#include "main/model_download.h"

#include "diag/log.h"
#include "main/commands/registry.h"
#include "main/detached.h"

namespace vornic_desktop {

ModelFetch model_fetch(const AppHandle& app) {
  return [state = app.state](const models::Progress& progress) {
    return models::ensure(progress, state->settings_copy().server_url);
  };
}

void run_model_download(const AppHandle& app, DownloadKind kind, const ModelFetch& fetch) {
  commands::Shell& shell = *app.shell;
  auto got = fetch([&shell](uint64_t done, uint64_t total) {
    shell.emit("model-progress", json::Value::array({done, total}));
  });
  if (got) {
    shell.emit("model-ready", nullptr);
    return;
  }
  const std::string text = got.error().full();
  if (kind == DownloadKind::Repeat) {
    diag::log::warn(kLogTarget, "Модель распознавания (повтор): {}", text);
    return;
  }
  diag::log::error(kLogTarget, "Скачивание модели: {}", text);
  shell.emit("model-error", text);
}

void start_model_download(const AppHandle& app, DownloadKind kind) {
  spawn_detached(app, "Скачивание модели", [app, kind] { run_model_download(app, kind, model_fetch(app)); });
}

}  // namespace vornic_desktop
