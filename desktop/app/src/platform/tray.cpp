#include "platform/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "diag/log.h"
#include "platform/folders.h"
#include "platform/main_loop.h"

namespace vornic_desktop::tray {

namespace {

std::string default_icon_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/vornic-icons";
  return (folders::data_dir() / "icons").string();
}

}  // namespace

struct Tray::Impl {
  Options options;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*> items;
  std::set<std::string> written;
  std::string tooltip;
  std::string icon;
  bool alive = true;

  // Writes the picture as PNG once; false when that fails.
  bool write_picture(const Picture& p) {
    if (written.contains(p.name)) return true;
    std::error_code ec;
    std::filesystem::create_directories(options.icon_dir, ec);
    ::chmod(options.icon_dir.c_str(), 0700);
    if (p.size <= 0 || p.rgba.size() != static_cast<size_t>(p.size * p.size * 4)) return false;
    GBytes* bytes = g_bytes_new(p.rgba.data(), p.rgba.size());
    GdkPixbuf* pix = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, p.size, p.size, p.size * 4);
    const std::string file = options.icon_dir + "/" + p.name + ".png";
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_save(pix, file.c_str(), "png", &err, nullptr);
    if (!ok) {
      diag::log::warn(kLogTarget, "Значок трея не записан: {}", err != nullptr ? err->message : "");
      if (err) g_error_free(err);
    }
    g_object_unref(pix);
    g_bytes_unref(bytes);
    if (ok) written.insert(p.name);
    return ok;
  }

  void apply_icon(const Picture& p) {
    if (!write_picture(p)) return;
    icon = p.name;
    app_indicator_set_icon_full(indicator, p.name.c_str(), tooltip.c_str());
  }

  void apply_tooltip(const std::string& text) {
    tooltip = text;
    app_indicator_set_title(indicator, text.c_str());
  }
};

std::shared_ptr<Tray> Tray::create(Options options) {
  if (options.icon_dir.empty()) options.icon_dir = default_icon_dir();
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  Impl* raw = impl.get();
  raw->indicator = app_indicator_new_with_path(raw->options.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               raw->options.icon_dir.c_str());
  raw->menu = gtk_menu_new();
  for (const MenuEntry& e : raw->options.menu) {
    GtkWidget* item = e.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(e.text.c_str());
    gtk_widget_set_sensitive(item, e.enabled);
    if (!e.id.empty()) {
      raw->items[e.id] = item;
      g_object_set_data_full(G_OBJECT(item), "vornic-id", g_strdup(e.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                         auto* impl = static_cast<Impl*>(data);
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vornic-id"));
                         if (impl->options.on_click && id != nullptr) impl->options.on_click(id);
                       }),
                       raw);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(raw->menu), item);
  }
  gtk_widget_show_all(raw->menu);
  g_object_ref_sink(raw->menu);
  app_indicator_set_menu(raw->indicator, GTK_MENU(raw->menu));
  raw->apply_tooltip(raw->options.tooltip);
  raw->apply_icon(raw->options.icon);
  app_indicator_set_status(raw->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::shared_ptr<Tray>(new Tray(std::move(impl)));
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() {
  std::shared_ptr<Impl> impl = impl_;
  main_loop::run([impl] {
    impl->alive = false;
    if (impl->indicator) g_object_unref(impl->indicator);
    if (impl->menu) g_object_unref(impl->menu);
    impl->indicator = nullptr;
    impl->menu = nullptr;
  });
}

void Tray::set_item_text(const std::string& id, const std::string& text) {
  main_loop::run([impl = impl_, id, text] {
    if (!impl->alive) return;
    if (auto it = impl->items.find(id); it != impl->items.end())
      gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
  });
}

void Tray::set_tooltip(const std::string& text) {
  main_loop::run([impl = impl_, text] {
    if (impl->alive) impl->apply_tooltip(text);
  });
}

void Tray::set_icon(const Picture& picture) {
  main_loop::run([impl = impl_, picture] {
    if (impl->alive) impl->apply_icon(picture);
  });
}

std::string Tray::item_text(const std::string& id) const {
  auto it = impl_->items.find(id);
  if (it == impl_->items.end()) return {};
  return gtk_menu_item_get_label(GTK_MENU_ITEM(it->second));
}

std::string Tray::tooltip() const { return impl_->tooltip; }
std::string Tray::icon_name() const { return impl_->icon; }

void Tray::click(const std::string& id) {
  if (auto it = impl_->items.find(id); it != impl_->items.end()) gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
}

}  // namespace vornic_desktop::tray
