#include "call_window.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "text.h"

namespace vornic_capture {
namespace {

struct AppKey {
  AppKind kind;
  std::string_view key;
};

// The applications we recognise, by their Linux names: WM_CLASS instance or class, process name
// (/proc/<pid>/comm) or Flatpak/Snap id. Call entries are lower-case fragments; the comment names the
// macOS identifier fragment of the same application. Browser and Own entries are exact names.
constexpr std::array kAppKeys{
    AppKey{AppKind::Call, "zoom"},                       // us.zoom (zoom, Zoom, Flatpak us.zoom.Zoom)
    AppKey{AppKind::Call, "teams"},                      // com.microsoft.teams (teams, teams-for-linux)
    AppKey{AppKind::Call, "telemost"},                   // telemost
    AppKey{AppKind::Call, "webex"},                      // webex
    AppKey{AppKind::Call, "cisco"},                      // cisco
    AppKey{AppKind::Call, "skype"},                      // skype (skypeforlinux, Flatpak com.skype.Client)
    AppKey{AppKind::Call, "jazz"},                       // jazz
    AppKey{AppKind::Call, "salute"},                     // salute
    AppKey{AppKind::Call, "trueconf"},                   // trueconf
    AppKey{AppKind::Call, "kontur"},                     // kontur
    AppKey{AppKind::Call, "ktalk"},                      // ktalk
    AppKey{AppKind::Call, "mts"},                        // mts
    AppKey{AppKind::Call, "webinar"},                    // webinar
    AppKey{AppKind::Call, "vk.calls"},                   // vk.calls
    AppKey{AppKind::Call, "vkcalls"},                    // vkcalls
    AppKey{AppKind::Call, "dion"},                       // dion
    AppKey{AppKind::Call, "facetime"},                   // facetime (no Linux client; kept for parity)
    AppKey{AppKind::Call, "discord"},                    // discord
    AppKey{AppKind::Call, "bluejeans"},                  // bluejeans
    AppKey{AppKind::Call, "gotomeeting"},                // gotomeeting
    AppKey{AppKind::Call, "ringcentral"},                // ringcentral
    AppKey{AppKind::Call, "jitsi"},                      // jitsi
    AppKey{AppKind::Call, "whereby"},                    // whereby
    AppKey{AppKind::Call, "pruffme"},                    // pruffme
    AppKey{AppKind::Call, "ivcs"},                       // ivcs
    AppKey{AppKind::Call, "vinteo"},                     // vinteo
    AppKey{AppKind::Call, "videomost"},                  // videomost
    AppKey{AppKind::Call, "yandex.messenger"},           // yandex.messenger
    AppKey{AppKind::Call, "yandex-messenger"},           // yandex.messenger (Linux package name)
    AppKey{AppKind::Browser, "google-chrome"},           // com.google.Chrome
    AppKey{AppKind::Browser, "Google-chrome"},           // com.google.Chrome
    AppKey{AppKind::Browser, "chrome"},                  // com.google.Chrome (process)
    AppKey{AppKind::Browser, "com.google.Chrome"},       // Flatpak
    AppKey{AppKind::Browser, "google-chrome-unstable"},  // com.google.Chrome.canary
    AppKey{AppKind::Browser, "Google-chrome-unstable"},  // com.google.Chrome.canary
    AppKey{AppKind::Browser, "chromium"},                // org.chromium.Chromium
    AppKey{AppKind::Browser, "Chromium"},                // org.chromium.Chromium
    AppKey{AppKind::Browser, "chromium-browser"},        // org.chromium.Chromium
    AppKey{AppKind::Browser, "Chromium-browser"},        // org.chromium.Chromium
    AppKey{AppKind::Browser, "org.chromium.Chromium"},   // Flatpak
    AppKey{AppKind::Browser, "firefox"},                 // org.mozilla.firefox
    AppKey{AppKind::Browser, "Firefox"},                 // org.mozilla.firefox
    AppKey{AppKind::Browser, "firefox-esr"},             // org.mozilla.firefox
    AppKey{AppKind::Browser, "Firefox-esr"},             // org.mozilla.firefox
    AppKey{AppKind::Browser, "Navigator"},               // org.mozilla.firefox (WM_CLASS instance)
    AppKey{AppKind::Browser, "org.mozilla.firefox"},     // Flatpak
    AppKey{AppKind::Browser, "microsoft-edge"},          // com.microsoft.edgemac
    AppKey{AppKind::Browser, "Microsoft-edge"},          // com.microsoft.edgemac
    AppKey{AppKind::Browser, "msedge"},                  // com.microsoft.edgemac (process)
    AppKey{AppKind::Browser, "com.microsoft.Edge"},      // Flatpak
    AppKey{AppKind::Browser, "brave-browser"},           // com.brave.Browser
    AppKey{AppKind::Browser, "Brave-browser"},           // com.brave.Browser
    AppKey{AppKind::Browser, "brave"},                   // com.brave.Browser (process)
    AppKey{AppKind::Browser, "com.brave.Browser"},       // Flatpak
    AppKey{AppKind::Browser, "yandex-browser"},          // ru.yandex.desktop.yandex-browser
    AppKey{AppKind::Browser, "Yandex-browser"},          // ru.yandex.desktop.yandex-browser
    AppKey{AppKind::Browser, "yandex_browser"},          // ru.yandex.desktop.yandex-browser (process)
    AppKey{AppKind::Browser, "vivaldi"},                 // com.vivaldi.Vivaldi
    AppKey{AppKind::Browser, "vivaldi-stable"},          // com.vivaldi.Vivaldi
    AppKey{AppKind::Browser, "Vivaldi-stable"},          // com.vivaldi.Vivaldi
    AppKey{AppKind::Browser, "vivaldi-bin"},             // com.vivaldi.Vivaldi (process)
    AppKey{AppKind::Browser, "com.vivaldi.Vivaldi"},     // Flatpak
    AppKey{AppKind::Browser, "opera"},                   // com.operasoftware.Opera
    AppKey{AppKind::Browser, "Opera"},                   // com.operasoftware.Opera
    AppKey{AppKind::Browser, "com.opera.Opera"},         // Flatpak
    AppKey{AppKind::Own, "vornic-desktop"},              // app.vornic.desktop: our own windows
    AppKey{AppKind::Own, "Vornic-desktop"},
    AppKey{AppKind::Own, "Vornic"},
    AppKey{AppKind::Own, "app.vornic.desktop"},
};

// Fragments of a call page's title in a browser, lower case.
constexpr std::array<std::string_view, 29> kTitleKeys{
    "meet",       "телемост",    "telemost", "teams",    "zoom",    "jitsi",   "толк",   "talk",   "jazz",  "salute",
    "webex",      "trueconf",    "мтс линк", "mts link", "webinar", "вебинар", "звонок", "звонки", "call",  "конференц",
    "conference", "видеовстреч", "встреча",  "dion",     "whereby", "pruffme", "контур", "ivcs",   "vinteo"};

bool sizeable(const WindowInfo& w) { return w.onScreen && w.width >= 400 && w.height >= 300; }

bool titleLooksLikeCall(const std::string& title) {
  const std::string lower = toLower(title);
  return std::any_of(kTitleKeys.begin(), kTitleKeys.end(),
                     [&](std::string_view k) { return lower.find(k) != std::string::npos; });
}

}  // namespace

bool appIs(const WindowInfo& window, AppKind kind) {
  if (!window.app) return false;
  for (const auto& key : window.app->keys) {
    const std::string lower = kind == AppKind::Call ? toLower(key) : std::string();
    for (const auto& entry : kAppKeys) {
      if (entry.kind != kind) continue;
      if (kind == AppKind::Call ? lower.find(entry.key) != std::string::npos : key == entry.key) return true;
    }
  }
  return false;
}

std::optional<WindowInfo> findCallWindow(const Snapshot& snapshot) {
  const WindowInfo* best = nullptr;
  for (const auto& w : snapshot.windows) {
    if (!w.app || !sizeable(w)) continue;
    const bool call = appIs(w, AppKind::Call) || (appIs(w, AppKind::Browser) && titleLooksLikeCall(w.title));
    if (!call || appIs(w, AppKind::Own)) continue;
    if (best == nullptr || w.width * w.height > best->width * best->height) best = &w;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::string describeWindows(const Snapshot& snapshot) {
  std::string out;
  int count = 0;
  for (const auto& w : snapshot.windows) {
    if (!sizeable(w)) continue;
    if (count++ == 12) break;
    if (!out.empty()) out += "; ";
    out += (w.app ? w.app->id : "?") + " \u00ab" + w.title + "\u00bb";
  }
  return out;
}

}  // namespace vornic_capture
