#include "x11_windows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include "image_codec.h"
#include "log.h"
#include "text.h"

namespace vornic_capture {

std::pair<int, int> frameSize(double width, double height) {
  const double s = std::min(1600.0 / std::max(width, 1.0), 2.0);
  return {static_cast<int>(width * s), static_cast<int>(height * s)};
}

namespace {

// Xlib's default error handler ends the process; a window may vanish between any two calls, so
// errors are only noted for the thread whose request caused them.
thread_local int tLastError = 0;

int onXError(Display*, XErrorEvent* e) {
  tLastError = e->error_code;
  return 0;
}

// A lost X server must not end the process (the audio goes on): the connection is only marked dead,
// and Xlib fails every later call on it. The default handlers would print and exit.
int onXIOError(Display*) { return 0; }
void onXIOErrorExit(Display*, void* dead) { static_cast<std::atomic<bool>*>(dead)->store(true); }

// Runs f and reports whether the server answered it without an error.
template <class F>
bool checked(Display* d, F&& f) {
  XSync(d, False);
  tLastError = 0;
  f();
  XSync(d, False);
  return tLastError == 0;
}

struct Atoms {
  Atom clientList, clientListStacking, wmName, utf8, wmPid, wmState, hidden, wmType, typeNormal, typeDialog, wmIcon;
  explicit Atoms(Display* d)
      : clientList(XInternAtom(d, "_NET_CLIENT_LIST", False)),
        clientListStacking(XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False)),
        wmName(XInternAtom(d, "_NET_WM_NAME", False)),
        utf8(XInternAtom(d, "UTF8_STRING", False)),
        wmPid(XInternAtom(d, "_NET_WM_PID", False)),
        wmState(XInternAtom(d, "_NET_WM_STATE", False)),
        hidden(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False)),
        wmType(XInternAtom(d, "_NET_WM_WINDOW_TYPE", False)),
        typeNormal(XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False)),
        typeDialog(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False)),
        wmIcon(XInternAtom(d, "_NET_WM_ICON", False)) {}
};

// A property's raw items; format-32 items come as longs, one per 32-bit value.
struct Property {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;  // format 8
  std::vector<unsigned long> items;  // format 32
};

std::optional<Property> getProperty(Display* d, Window w, Atom name, long maxLongs = 1 << 22) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  tLastError = 0;
  if (XGetWindowProperty(d, w, name, 0, maxLongs, False, AnyPropertyType, &type, &format, &n, &after, &data) !=
          Success ||
      type == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property p;
  p.type = type;
  p.format = format;
  if (format == 8) p.bytes.assign(data, data + n);
  if (format == 32) p.items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
  XFree(data);
  return p;
}

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
  return s;
}

// The Flatpak or Snap id of a sandboxed process, from its cgroup: "app-flatpak-us.zoom.Zoom-123.scope"
// -> "us.zoom.Zoom", "snap.zoom-client.zoom-client-abc.scope" -> "zoom-client".
std::string sandboxId(int32_t pid) {
  const std::string cg = readSmallFile("/proc/" + std::to_string(pid) + "/cgroup");
  if (auto at = cg.find("app-flatpak-"); at != std::string::npos) {
    const size_t start = at + 12;
    const size_t end = cg.find_first_of("\n/", start);
    std::string unit = cg.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto dash = unit.rfind('-'); dash != std::string::npos) unit.resize(dash);
    return unit;
  }
  if (auto at = cg.find("/snap."); at != std::string::npos) {
    const size_t start = at + 6;
    const size_t end = cg.find('.', start);
    if (end != std::string::npos) return cg.substr(start, end - start);
  }
  return {};
}

std::string textProperty(Display* d, const XTextProperty& tp) {
  if (tp.value == nullptr || tp.nitems == 0) return {};
  const std::string raw(reinterpret_cast<const char*>(tp.value), tp.nitems);
  if (tp.encoding == XA_STRING) return latin1ToUtf8(raw);
  char** list = nullptr;
  int count = 0;
  std::string out = raw;
  if (Xutf8TextPropertyToTextList(d, const_cast<XTextProperty*>(&tp), &list, &count) >= Success && count > 0 && list)
    out = list[0];
  if (list) XFreeStringList(list);
  return out;
}

std::string windowTitle(Display* d, const Atoms& a, Window w) {
  if (auto p = getProperty(d, w, a.wmName); p && p->format == 8 && !p->bytes.empty())
    return utf8Lossy(std::string(p->bytes.begin(), p->bytes.end()));
  XTextProperty tp{};
  std::string title;
  if (XGetWMName(d, w, &tp) && tp.value) {
    title = textProperty(d, tp);
    XFree(tp.value);
  }
  return utf8Lossy(title);
}

std::optional<OwningApp> owningApp(Display* d, const Atoms& a, Window w) {
  OwningApp app;
  std::string instance, cls, process, sandbox;
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint)) {
    if (hint.res_name) instance = utf8Lossy(hint.res_name), XFree(hint.res_name);
    if (hint.res_class) cls = utf8Lossy(hint.res_class), XFree(hint.res_class);
  }
  if (auto p = getProperty(d, w, a.wmPid, 1); p && p->format == 32 && !p->items.empty())
    app.pid = static_cast<int32_t>(p->items[0]);
  if (app.pid > 0) {
    process = utf8Lossy(readSmallFile("/proc/" + std::to_string(app.pid) + "/comm"));
    sandbox = sandboxId(app.pid);
  }
  for (const auto* k : {&instance, &cls, &process, &sandbox})
    if (!k->empty()) app.keys.push_back(*k);
  if (app.keys.empty()) return std::nullopt;
  app.name = !cls.empty() ? cls : !instance.empty() ? instance : process;
  app.id = !sandbox.empty() ? sandbox : !cls.empty() ? cls : !instance.empty() ? instance : process;
  return app;
}

bool hasAtom(const std::optional<Property>& p, Atom atom) {
  return p && p->format == 32 && std::find(p->items.begin(), p->items.end(), atom) != p->items.end();
}

// The picture of a drawable as B,G,R,A bytes; 24-bit depth leaves the fourth byte as padding.
std::optional<Image> grab(Display* d, Drawable drawable, int width, int height, int depth) {
  XImage* xi = nullptr;
  if (!checked(d, [&] { xi = XGetImage(d, drawable, 0, 0, width, height, AllPlanes, ZPixmap); }) || xi == nullptr) {
    if (xi) XDestroyImage(xi);
    return std::nullopt;
  }
  Image img;
  img.width = width;
  img.height = height;
  img.stride = width * 4;
  img.opaque = depth != 32;
  img.pixels.resize(size_t(img.stride) * height);
  const bool direct = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst && xi->red_mask == 0xff0000 &&
                      xi->green_mask == 0xff00 && xi->blue_mask == 0xff;
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = &img.pixels[size_t(y) * img.stride];
    if (direct) {
      std::memcpy(dst, xi->data + size_t(y) * xi->bytes_per_line, size_t(width) * 4);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const unsigned long px = XGetPixel(xi, x, y);
      dst[x * 4 + 0] = static_cast<uint8_t>(px & 0xff);
      dst[x * 4 + 1] = static_cast<uint8_t>((px >> 8) & 0xff);
      dst[x * 4 + 2] = static_cast<uint8_t>((px >> 16) & 0xff);
      dst[x * 4 + 3] = depth == 32 ? static_cast<uint8_t>((px >> 24) & 0xff) : 255;
    }
  }
  XDestroyImage(xi);
  return img;
}

// One display connection with the operations both the listing and a watch thread need.
class Connection {
 public:
  explicit Connection(Display* d) : d_(d), atoms_(d) {
    XSetIOErrorExitHandler(d, onXIOErrorExit, &dead_);
    int ev, err;
    composite_ = XCompositeQueryExtension(d, &ev, &err);
  }
  ~Connection() {
    if (!dead_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }
  bool dead() const { return dead_; }
  const Atoms& atoms() const { return atoms_; }

  bool redirect(Window w) {
    if (!composite_ || redirected_.count(w)) return false;
    // Automatic: the window keeps showing on screen while we read its off-screen copy.
    if (!checked(d_, [&] { XCompositeRedirectWindow(d_, w, CompositeRedirectAutomatic); })) return false;
    redirected_.insert(w);
    return true;
  }

  std::optional<Image> capture(Window w) {
    XWindowAttributes wa{};
    if (!checked(d_, [&] { XGetWindowAttributes(d_, w, &wa); }) || wa.map_state != IsViewable || wa.width <= 0)
      return std::nullopt;
    redirect(w);
    if (redirected_.count(w)) {
      Pixmap pm = 0;
      if (checked(d_, [&] { pm = XCompositeNameWindowPixmap(d_, w); }) && pm) {
        auto img = grab(d_, pm, wa.width, wa.height, wa.depth);
        XFreePixmap(d_, pm);
        if (img) return img;
      }
    }
    return grab(d_, w, wa.width, wa.height, wa.depth);  // without Composite: the visible part only
  }

 private:
  Display* d_;
  Atoms atoms_;
  bool composite_ = false;
  std::set<Window> redirected_;
  std::atomic<bool> dead_{false};
};

class X11FrameWatch final : public FrameWatch {
 public:
  X11FrameWatch(std::unique_ptr<Connection> conn, Window w, std::shared_ptr<FrameSink> sink)
      : conn_(std::move(conn)), window_(w), sink_(std::move(sink)) {
    thread_ = std::thread([this] { run(); });
  }
  ~X11FrameWatch() override { stop(); }

  void stop() override {
    {
      std::lock_guard g(lock_);
      if (stopped_) return;
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    sink_->close();
  }

 private:
  void run() {
    try {
      loop();
    } catch (const std::exception& e) {
      sink_->stopped(std::string("ошибка: ") + e.what());
    }
  }

  // 2 frames per second; a minimised or unmapped window pauses the frames without ending the watch.
  void loop() {
    Display* d = conn_->display();
    std::unique_lock lk(lock_);
    while (!stopped_) {
      lk.unlock();
      XWindowAttributes wa{};
      Status ok = 0;
      const bool answered = checked(d, [&] { ok = XGetWindowAttributes(d, window_, &wa); });
      if (conn_->dead()) {
        sink_->stopped("нет связи с дисплеем");
        return;
      }
      if (!answered || !ok) {
        sink_->stopped("окно закрыто");
        return;
      }
      const bool hidden = hasAtom(getProperty(d, window_, conn_->atoms().wmState), conn_->atoms().hidden);
      if (wa.map_state == IsViewable && !hidden && !sink_->busy()) {
        if (auto img = conn_->capture(window_)) {
          const auto [fw, fh] = frameSize(img->width, img->height);
          sink_->frame(fw == img->width && fh == img->height ? std::move(*img) : scaleImage(*img, fw, fh));
        }
      }
      lk.lock();
      wake_.wait_for(lk, std::chrono::milliseconds(500), [this] { return stopped_; });
    }
  }

  std::unique_ptr<Connection> conn_;
  Window window_;
  std::shared_ptr<FrameSink> sink_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

class X11Windows final : public X11WindowSystem {
 public:
  X11Windows(Display* d, std::string name) : conn_(d), name_(std::move(name)) {}

  Result<Snapshot> snapshot(bool onScreenOnly) override {
    if (conn_.dead()) return fail("нет связи с дисплеем");
    Snapshot snap;
    for (Window w : clientWindows()) {
      auto info = describe(w);
      if (info && (!onScreenOnly || info->onScreen)) snap.windows.push_back(std::move(*info));
    }
    if (conn_.dead()) return fail("нет связи с дисплеем");
    return snap;
  }

  Result<std::unique_ptr<FrameWatch>> watch(const WindowInfo& window, std::shared_ptr<FrameSink> sink) override {
    Display* d = conn_.display();
    XWindowAttributes wa{};
    Status ok = 0;
    if (conn_.dead() || !checked(d, [&] { ok = XGetWindowAttributes(d, window.id, &wa); }) || !ok)
      return fail("окно " + std::to_string(window.id) + " не найдено");
    Display* own = XOpenDisplay(name_.c_str());
    if (own == nullptr) return fail("нет дисплея");
    auto conn = std::make_unique<Connection>(own);
    conn->redirect(window.id);
    return std::make_unique<X11FrameWatch>(std::move(conn), window.id, std::move(sink));
  }

  bool prepareCapture(const std::vector<uint32_t>& windows) override {
    bool any = false;
    for (uint32_t w : windows) any |= conn_.redirect(w);
    return any;
  }

  std::optional<Image> capture(uint32_t window) override { return conn_.capture(window); }

  std::optional<Image> icon(uint32_t window, int size) override {
    auto p = getProperty(conn_.display(), window, conn_.atoms().wmIcon);
    if (!p || p->format != 32) return std::nullopt;
    // Several sizes follow one another: width, height, then width x height ARGB values.
    const auto& v = p->items;
    size_t best = v.size();
    unsigned long bw = 0, bh = 0;
    for (size_t at = 0; at + 2 <= v.size();) {
      const unsigned long w = v[at], h = v[at + 1];
      if (w == 0 || h == 0 || w > 4096 || h > 4096 || at + 2 + w * h > v.size()) break;
      const bool big = w >= unsigned(size) && h >= unsigned(size);
      const bool bestBig = bw >= unsigned(size) && bh >= unsigned(size);
      // The smallest that is big enough, else the largest.
      if (best == v.size() || (big && (!bestBig || w * h < bw * bh)) || (!big && !bestBig && w * h > bw * bh))
        best = at, bw = w, bh = h;
      at += 2 + w * h;
    }
    if (best == v.size()) return std::nullopt;
    Image src;
    src.width = int(bw);
    src.height = int(bh);
    src.stride = src.width * 4;
    src.pixels.resize(size_t(src.stride) * bh);
    for (size_t i = 0; i < bw * bh; ++i) {
      const uint32_t argb = static_cast<uint32_t>(v[best + 2 + i]);
      src.pixels[i * 4 + 0] = argb & 0xff;
      src.pixels[i * 4 + 1] = (argb >> 8) & 0xff;
      src.pixels[i * 4 + 2] = (argb >> 16) & 0xff;
      src.pixels[i * 4 + 3] = (argb >> 24) & 0xff;
    }
    return src.width == size && src.height == size ? src : scaleImage(src, size, size);
  }

 private:
  // Front to back: the reversed stacking list, else the client list; without a window manager, the
  // root's children that carry a WM_CLASS.
  std::vector<Window> clientWindows() {
    Display* d = conn_.display();
    const Window root = DefaultRootWindow(d);
    for (Atom list : {conn_.atoms().clientListStacking, conn_.atoms().clientList}) {
      auto p = getProperty(d, root, list);
      if (p && p->format == 32 && !p->items.empty()) {
        std::vector<Window> out(p->items.begin(), p->items.end());
        if (list == conn_.atoms().clientListStacking) std::reverse(out.begin(), out.end());
        return out;
      }
    }
    std::vector<Window> out;
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &r, &parent, &children, &n)) {
      for (unsigned i = n; i-- > 0;) {
        XClassHint hint{};
        if (XGetClassHint(d, children[i], &hint)) {
          out.push_back(children[i]);
          if (hint.res_name) XFree(hint.res_name);
          if (hint.res_class) XFree(hint.res_class);
        }
      }
      if (children) XFree(children);
    }
    return out;
  }

  std::optional<WindowInfo> describe(Window w) {
    Display* d = conn_.display();
    const Atoms& a = conn_.atoms();
    XWindowAttributes wa{};
    if (!checked(d, [&] { XGetWindowAttributes(d, w, &wa); })) return std::nullopt;  // gone meanwhile
    WindowInfo info;
    info.id = static_cast<uint32_t>(w);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w, wa.root, 0, 0, &x, &y, &child);
    info.x = x, info.y = y, info.width = wa.width, info.height = wa.height;
    info.title = windowTitle(d, a, w);
    info.app = owningApp(d, a, w);
    auto type = getProperty(d, w, a.wmType);
    info.normalLayer = !type || type->items.empty() || hasAtom(type, a.typeNormal) || hasAtom(type, a.typeDialog);
    const bool hidden = hasAtom(getProperty(d, w, a.wmState), a.hidden);
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    const bool intersects = x < sw && y < sh && x + wa.width > 0 && y + wa.height > 0;
    info.onScreen = wa.map_state == IsViewable && !hidden && intersects;
    tLastError = 0;  // a property that vanished meanwhile only leaves its field empty
    return info;
  }

  Connection conn_;
  std::string name_;
};

}  // namespace

Result<std::unique_ptr<X11WindowSystem>> X11WindowSystem::open() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
  });
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return fail("нет дисплея");
  return std::make_unique<X11Windows>(d, DisplayString(d));
}

}  // namespace vornic_capture
