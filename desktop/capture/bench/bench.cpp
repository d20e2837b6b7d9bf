// vornic-capture-bench: cost of one analysed frame (tile finding + name reading) and of one roster
// snapshot on 1280 × 800 call windows. Each round draws a different window (seed, speaker, label
// size), so Tesseract's cache of its last picture never answers.
#include <chrono>
#include <cstdio>

#include "call_window.h"
#include "speaker/omp_limit.h"
#include "speaker/speaker_detector.h"

using namespace vornic_capture;
using Ms = std::chrono::duration<double, std::milli>;

int main(int, char** argv) {
  ensureSingleOmpThread(argv);
  constexpr int kRounds = 12;
  std::vector<Bitmap> frames;
  for (int i = 0; i < kRounds; ++i) {
    testing::CallWindowSpec scene;
    scene.names = {"Анна Петрова", "Oleg Smirnov", "Мария Иванова", "John Carter", "Ёлка Йовович", "Nguyen Van An"};
    scene.speaker = i % 6;
    scene.dark = i % 2 == 0;
    scene.labelPx = 14 + (i % 4) * 4;
    scene.seed = static_cast<unsigned>(100 + i);
    frames.push_back(testing::drawCallWindow(scene));
  }
  (void)SpeakerDetector::readAllNames(*sharedRecognizer(), makeBitmap(64, 64));  // engine start-up

  double find = 0, read = 0, roster = 0, worst = 0;
  int named = 0;
  for (const Bitmap& f : frames) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto tile = SpeakerDetector::findFrame(f);
    const auto t1 = std::chrono::steady_clock::now();
    if (tile && SpeakerDetector::readName(f, *tile)) ++named;
    const auto t2 = std::chrono::steady_clock::now();
    (void)SpeakerDetector::readAllNames(f);
    const auto t3 = std::chrono::steady_clock::now();
    find += Ms(t1 - t0).count();
    read += Ms(t2 - t1).count();
    roster += Ms(t3 - t2).count();
    worst = std::max(worst, Ms(t2 - t0).count());
  }
  std::printf("1280x800, %d frames, OMP_THREAD_LIMIT=%s\n", kRounds, std::getenv("OMP_THREAD_LIMIT"));
  std::printf("findFrame          %7.1f ms/frame\n", find / kRounds);
  std::printf("readName           %7.1f ms/frame (%d/%d named)\n", read / kRounds, named, kRounds);
  std::printf("analysed frame     %7.1f ms mean, %.1f ms worst (budget at 2 fps: 500 ms)\n", (find + read) / kRounds,
              worst);
  std::printf("roster snapshot    %7.1f ms (readAllNames, at most every 15 s)\n", roster / kRounds);
  return 0;
}
