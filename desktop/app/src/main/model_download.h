// The speech-model download threads: models::ensure with its progress fed to the page as "model-progress",
// and the outcome as "model-ready" or, for the download at start-up, "model-error".
//
//   start_model_download(app, DownloadKind::AtStart);
//   run_model_download(app, DownloadKind::Repeat, fake_fetch);   // the thread's body, for tests
#pragma once

#include <filesystem>
#include <functional>

#include "main/app_handle.h"
#include "models/models.h"
#include "util/error.h"

namespace vornic_desktop {

enum class DownloadKind {
  AtStart,  // failure: error log "Скачивание модели: {:#}" and "model-error" with that text
  Repeat,   // failure: warning "Модель распознавания (повтор): {:#}", no event
};
// Brings the model file into place, reporting progress; the application's own is models::ensure.
using ModelFetch = std::function<Result<stdfs::path>(const models::Progress&)>;
// models::ensure against the server address of the settings at the time of the call.
ModelFetch model_fetch(const AppHandle& app);

// The download thread's body: "model-progress" [done, total] while it runs, then "model-ready" (null) or
// the failure of its kind. Emit failures are the shell's to ignore.
void run_model_download(const AppHandle& app, DownloadKind kind, const ModelFetch& fetch);
// The same on a detached thread with model_fetch.
void start_model_download(const AppHandle& app, DownloadKind kind);

}  // namespace vornic_desktop
