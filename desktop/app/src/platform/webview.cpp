#include "platform/webview.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <set>

#include "diag/log.h"
#include "platform/main_loop.h"
#include "util/json.h"

namespace vornic_desktop::webview {

namespace {

constexpr std::string_view kOrigin = "vornic://app/";
constexpr const char* kHandlerName = "vornic";

// The page's side of the bridge, put into every page before its own script. A failed call rejects
// with the core's plain message string, never an Error object.
constexpr const char* kBridgeScript = R"JS((function () {
  if (window.__VORNIC__) return;
  const handlers = new Map();
  const post = (cmd, args) =>
    window.webkit.messageHandlers.vornic
      .postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args }))
      .then(
        (text) => {
          const m = JSON.parse(text);
          if (Object.prototype.hasOwnProperty.call(m, 'err')) throw m.err;
          return m.ok;
        },
        (e) => {
          throw e && e.message ? String(e.message) : String(e);
        });
  const api = {
    invoke: (cmd, args) => post(cmd, args),
    listen: (event, handler) =>
      post('plugin:event|listen', { event: String(event) }).then(() => {
        let set = handlers.get(event);
        if (!set) handlers.set(event, (set = new Set()));
        set.add(handler);
        return () => {
          set.delete(handler);
          if (set.size === 0) {
            handlers.delete(event);
            post('plugin:event|unlisten', { event: String(event) }).catch(() => {});
          }
        };
      }),
    __emit: (event, payload) => {
      const set = handlers.get(event);
      if (!set) return;
      for (const h of [...set]) {
        try { h({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__VORNIC__', { value: Object.freeze(api), writable: false, configurable: false });
})();)JS";

struct Window {
  App::Impl* impl = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::set<std::string> listening;
};

// The content manager can outlive the window's record: no late page message may reach a deleted one.
void detach_page(Window* w) {
  if (w->view != nullptr) g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
}

bool on_our_origin(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(kOrigin); }

}  // namespace

struct App::Impl {
  App* self = nullptr;
  Options options;
  std::function<bool(Call)> command_handler;
  std::function<Status(App&)> setup;
  std::function<void(App&, RunEvent&)> event_handler;
  std::map<std::string, PluginCommand> plugin_commands;

  GtkApplication* gtk_app = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, Window*> windows;  // main loop only
  bool setup_done = false;
  bool activated = false;
  bool held = false;
  std::optional<Error> setup_error;
  int exit_code = 0;

  std::mutex labels_mutex;
  std::set<std::string> labels;

  void post(std::function<void()> fn);
  void startup();
  void activate();
  void dispatch(Window* w, const std::string& text, std::shared_ptr<Reply> reply);
  void create_window(const WindowOptions& o);
  void window_gone(Window* w);
  void exit_request(std::optional<int> code);
  void quit(int code);
};

namespace {

// Answers a page call on the main loop through WebKit's script-message reply.
class ScriptReply : public Responder {
 public:
  ScriptReply(App::Impl* impl, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : impl_(impl), reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  void resolve(std::string json) override { send("{\"ok\":" + json + "}"); }
  void reject(std::string message) override { send(json::dump(json::Value{{"err", json::Value(std::move(message))}})); }

 private:
  void send(std::string envelope) {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    impl_->post([reply, ctx, envelope = std::move(envelope)] {
      JSCValue* v = jsc_value_new_string(ctx, envelope.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  }
  App::Impl* impl_;
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

// A responder for calls answered by the layer itself while still on the main loop.
void answer_now(const std::shared_ptr<Reply>& reply, std::expected<std::string, std::string> r) {
  if (r) reply->resolve(std::move(*r));
  else reply->reject(std::move(r.error()));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto answer = std::make_shared<Reply>(std::make_shared<ScriptReply>(w->impl, reply, jsc_value_get_context(value)));
  if (!on_our_origin(webkit_web_view_get_uri(w->view))) {
    answer->reject("вызовы разрешены только страницам приложения");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    answer->reject("неверный вызов");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string body(text != nullptr ? text : "");
  g_free(text);
  w->impl->dispatch(w, body, std::move(answer));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (on_our_origin(uri)) return FALSE;
  diag::log::warn(kLogTarget, "Переход на {} запрещён", uri != nullptr ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (on_our_origin(uri) && path != nullptr && impl->options.assets) asset = impl->options.assets(path);
  if (!asset) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "не найдено: %s", path != nullptr ? path : "");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const auto size = static_cast<gint64>(asset->bytes.size());
  auto* held = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->impl->window_gone(w);
}

}  // namespace

void App::Impl::post(std::function<void()> fn) {
  // Without a running loop nobody owns the context, and GLib would run the work right here.
  if (!main_loop::is_owner() && !main_loop::running()) return;
  main_loop::run(std::move(fn));
}

void App::Impl::startup() {
  WebKitWebsiteDataManager* data =
      options.storage_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", options.storage_dir.c_str(), "base-cache-directory",
                                            (options.storage_dir + "/cache").c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context, "vornic", on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vornic");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vornic");

  if (options.icon_size > 0 &&
      options.icon_rgba.size() == static_cast<size_t>(options.icon_size * options.icon_size * 4)) {
    GBytes* bytes = g_bytes_new(options.icon_rgba.data(), options.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, options.icon_size,
                                                options.icon_size, options.icon_size * 4);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }
  g_set_application_name(options.name.c_str());

  // A menu-bar program: closing the last window must not end the process.
  g_application_hold(G_APPLICATION(gtk_app));
  held = true;
}

void App::Impl::activate() {
  if (!setup_done) {
    setup_done = true;
    if (setup) {
      Status st;
      try {
        st = setup(*self);
      } catch (const std::exception& e) {
        st = failf("{}", e.what());
      }
      if (!st) {
        setup_error = st.error();
        quit(1);
        return;
      }
    }
    RunEvent ready;
    if (event_handler) event_handler(*self, ready);
    return;
  }
  RunEvent reopen;
  reopen.kind = RunEvent::Kind::Reopen;
  if (event_handler) event_handler(*self, reopen);
}

void App::Impl::dispatch(Window* w, const std::string& text, std::shared_ptr<Reply> reply) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object() || !(*parsed)["cmd"].is_string()) {
    reply->reject("неверный вызов");
    return;
  }
  const std::string cmd = (*parsed)["cmd"].get<std::string>();
  const json::Value& args = (*parsed)["args"];
  const std::string args_json = json::dump(args.is_object() ? args : json::Value::object());

  if (!allowed(options.capabilities, w->label, cmd)) {
    reply->reject(refused_text(cmd, w->label));
    return;
  }
  if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      reply->reject(fmt::format("invalid args `event` for command `{}`: missing event name", cmd));
      return;
    }
    const std::string event = args["event"].get<std::string>();
    if (cmd == "plugin:event|listen") w->listening.insert(event);
    else w->listening.erase(event);
    reply->resolve("null");
    return;
  }
  if (cmd.starts_with("plugin:")) {
    auto it = plugin_commands.find(cmd);
    if (it == plugin_commands.end()) {
      reply->reject(not_found_text(cmd));
      return;
    }
    answer_now(reply, it->second(args_json));
    return;
  }
  bool handled = false;
  if (command_handler) {
    try {
      handled = command_handler(Call{cmd, args_json, w->label, reply});
    } catch (const std::exception& e) {
      diag::log::error(kLogTarget, "Команда {} упала: {}", cmd, e.what());
      reply->reject(fmt::format("команда {} упала: {}", cmd, e.what()));
      return;
    }
  }
  if (!handled) reply->reject(not_found_text(cmd));
}

void App::Impl::create_window(const WindowOptions& o) {
  if (auto it = windows.find(o.label); it != windows.end()) {
    gtk_window_present(GTK_WINDOW(it->second->window));
    return;
  }
  auto* w = new Window{this, o.label, nullptr, nullptr, {}};

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vornic", G_CALLBACK(on_script_message), w);

  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  if (o.dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  w->window = gtk_application_window_new(gtk_app);
  gtk_window_set_title(GTK_WINDOW(w->window), o.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), o.width, o.height);
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = o.min_width;
    geometry.min_height = o.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);

  windows[o.label] = w;
  {
    std::lock_guard lock(labels_mutex);
    labels.insert(o.label);
  }
  webkit_web_view_load_uri(w->view, o.url.c_str());
  gtk_widget_show_all(w->window);
  gtk_window_present(GTK_WINDOW(w->window));
}

void App::Impl::window_gone(Window* w) {
  detach_page(w);
  windows.erase(w->label);
  {
    std::lock_guard lock(labels_mutex);
    labels.erase(w->label);
  }
  delete w;
  if (windows.empty()) exit_request(std::nullopt);
}

void App::Impl::exit_request(std::optional<int> code) {
  RunEvent e;
  e.kind = RunEvent::Kind::ExitRequested;
  e.code = code;
  if (event_handler) event_handler(*self, e);
  if (!e.prevented) quit(code.value_or(0));
}

void App::Impl::quit(int code) {
  exit_code = code;
  // Windows are destroyed without further exit requests.
  auto open = windows;
  windows.clear();
  for (auto& [label, w] : open) {
    g_signal_handlers_disconnect_by_data(w->window, w);
    detach_page(w);
    gtk_widget_destroy(w->window);
    delete w;
  }
  {
    std::lock_guard lock(labels_mutex);
    labels.clear();
  }
  if (held) {
    held = false;
    g_application_release(G_APPLICATION(gtk_app));
  }
  g_application_quit(G_APPLICATION(gtk_app));
}

App::App(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->options = std::move(options);
}

App::~App() {
  if (impl_->web_context) g_object_unref(impl_->web_context);
  if (impl_->gtk_app) g_object_unref(impl_->gtk_app);
}

void App::on_command(std::function<bool(Call)> handler) { impl_->command_handler = std::move(handler); }
void App::on_setup(std::function<Status(App&)> setup) { impl_->setup = std::move(setup); }
void App::on_event(std::function<void(App&, RunEvent&)> handler) { impl_->event_handler = std::move(handler); }
void App::add_plugin_command(std::string plugin, std::string name, PluginCommand fn) {
  impl_->plugin_commands["plugin:" + plugin + "|" + name] = std::move(fn);
}

Result<int> App::run(int argc, char** argv) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("нет дисплея: GTK не запустился");
  impl_->gtk_app = gtk_application_new(impl_->options.app_id.c_str(), static_cast<GApplicationFlags>(0));
  g_signal_connect_swapped(impl_->gtk_app, "startup", G_CALLBACK(+[](Impl* impl) { impl->startup(); }), impl_.get());
  g_signal_connect_swapped(impl_->gtk_app, "activate", G_CALLBACK(+[](Impl* impl) { impl->activate(); }), impl_.get());
  // Our own arguments are the program's; GApplication sees only the program name.
  char* args[] = {argc > 0 ? argv[0] : const_cast<char*>("vornic-desktop"), nullptr};
  int status = 0;
  {
    main_loop::Running loop;
    status = g_application_run(G_APPLICATION(impl_->gtk_app), 1, args);
  }
  if (impl_->setup_error) return fail(*impl_->setup_error);
  if (status != 0 && impl_->exit_code == 0) return failf("приложение не запустилось (код {})", status);
  return impl_->exit_code;
}

void App::open_window(WindowOptions options) {
  impl_->post([impl = impl_.get(), options = std::move(options)] { impl->create_window(options); });
}

bool App::present_window(const std::string& label) {
  if (!has_window(label)) return false;
  impl_->post([impl = impl_.get(), label] {
    if (auto it = impl->windows.find(label); it != impl->windows.end())
      gtk_window_present(GTK_WINDOW(it->second->window));
  });
  return true;
}

bool App::has_window(const std::string& label) {
  std::lock_guard lock(impl_->labels_mutex);
  return impl_->labels.contains(label);
}

size_t App::window_count() {
  std::lock_guard lock(impl_->labels_mutex);
  return impl_->labels.size();
}

void App::close_window(const std::string& label) {
  impl_->post([impl = impl_.get(), label] {
    if (auto it = impl->windows.find(label); it != impl->windows.end())
      gtk_window_close(GTK_WINDOW(it->second->window));
  });
}

std::string App::window_uri(const std::string& label) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  impl_->post([impl = impl_.get(), label, promise] {
    std::string uri;
    if (auto it = impl->windows.find(label); it != impl->windows.end()) {
      const char* u = webkit_web_view_get_uri(it->second->view);
      if (u != nullptr) uri = u;
    }
    promise->set_value(uri);
  });
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {};
  return future.get();
}

void App::eval(const std::string& label, std::string body,
               std::function<void(std::expected<std::string, std::string>)> done) {
  impl_->post([impl = impl_.get(), label, body = std::move(body), done = std::move(done)]() mutable {
    auto it = impl->windows.find(label);
    if (it == impl->windows.end()) {
      done(std::unexpected(std::string("нет окна ") + label));
      return;
    }
    auto* cb = new std::function<void(std::expected<std::string, std::string>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        it->second->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* fn = static_cast<std::function<void(std::expected<std::string, std::string>)>*>(data);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err);
          if (v == nullptr) {
            (*fn)(std::unexpected(std::string(err != nullptr ? err->message : "ошибка")));
            if (err) g_error_free(err);
          } else {
            char* text = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
            (*fn)(std::string(text != nullptr ? text : "null"));
            g_free(text);
            g_object_unref(v);
          }
          delete fn;
        },
        cb);
  });
}

void App::emit(std::string_view event, std::string payload_json) {
  impl_->post([impl = impl_.get(), event = std::string(event), payload = std::move(payload_json)] {
    const std::string script =
        "window.__VORNIC__&&window.__VORNIC__.__emit(" + json::dump(json::Value(event)) + "," + payload + ")";
    for (auto& [label, w] : impl->windows) {
      if (!w->listening.contains(event)) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void App::exit(int code) {
  impl_->post([impl = impl_.get(), code] { impl->exit_request(code); });
}

void App::request_exit() {
  impl_->post([impl = impl_.get()] { impl->exit_request(std::nullopt); });
}

void App::on_main(std::function<void()> fn) { impl_->post(std::move(fn)); }

}  // namespace vornic_desktop::webview
