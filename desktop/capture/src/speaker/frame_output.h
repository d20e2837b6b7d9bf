// The receiver of a watched window's frames: finds the highlighted tile, reads the speaker's name and
// appends speaker marks ("speakers.jsonl") and roster snapshots ("roster.jsonl").
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "clock.h"
#include "speaker/bitmap.h"
#include "speaker/names.h"
#include "speaker/speaker_detector.h"
#include "speaker/text_recognizer.h"

namespace vornic_capture {

// Ownership and threads: one FrameOutput per watched window. It runs its own worker thread (the
// "frames" queue); onFrame() may be called from any one producer thread and never blocks on the
// analysis. A frame that arrives while another is being analysed is dropped by FrameOutput itself,
// so the caller just hands every frame over (isBusy() lets it skip grabbing one at all).
class FrameOutput {
 public:
  struct Options {
    std::optional<std::string> marksPath;        // "speakers.jsonl", opened for appending; absent: no marks
    std::optional<std::string> rosterPath;       // "roster.jsonl", opened for appending; absent: no roster
    std::shared_ptr<const Clock> clock;          // null: the system's steady clock
    TimePoint t0{};                              // the run's start time; every "t" counts from here
    std::shared_ptr<TextRecognizer> recognizer;  // null: the process-wide Tesseract reader
    std::function<void(std::string_view)> log;   // message sink for the stop notice; null: logLine
    bool startWorker = true;                     // false: no thread, frames are analysed only through analyse() (tests)
  };

  explicit FrameOutput(Options options);
  ~FrameOutput();  // close()
  FrameOutput(const FrameOutput&) = delete;
  FrameOutput& operator=(const FrameOutput&) = delete;

  // Hands a frame to the worker. Returns false when it was dropped (an analysis runs, or closed).
  bool onFrame(const Bitmap& frame);
  bool onFrame(Bitmap&& frame);
  // True while a frame is being analysed: a frame handed over now would be dropped.
  bool isBusy() const;

  // Analyses one frame on the calling thread: roster snapshot, tile, name, mark line.
  void analyse(const Bitmap& frame);

  // The frame stream stopped with an error: logs "видеопоток остановлен: <description>", sets failed.
  void streamStopped(const std::string& description);
  bool failed() const { return failed_.load(); }

  // Waits for the running analysis, stops the worker and closes both files. Idempotent.
  void close();

 private:
  void workerLoop();
  void writeRoster(double t, const std::vector<std::string>& names);
  void writeMark(double t, const std::string& name);

  Options options_;
  int marksFd_ = -1;
  int rosterFd_ = -1;
  std::atomic<bool> failed_{false};

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool busy_ = false;
  bool closing_ = false;
  std::optional<Bitmap> pending_;
  std::thread worker_;

  // Touched only while busy_ is held by the analysing thread.
  double lastRoster_ = -1000.0;
  std::optional<NormRect> lastRect_;
  std::optional<std::string> lastName_;
  NameBook names_;
};

// The exact texts of the two lines, without the line feed.
// markLine(61.237, "Анна") -> {"t": 61.24, "name": "Анна"}
std::string markLine(double t, const std::string& name);
// rosterLine(75.5, {"Олег"}) -> {"t":75.5,"names":["Олег"]}
std::string rosterLine(double t, const std::vector<std::string>& names);

}  // namespace vornic_capture
