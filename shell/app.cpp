#include "app.h"

#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_config.h"
#include "assets/asset_handler.h"
#include "assets/asset_settings.h"
#include "assets/blob_store.h"
#include "assets/gameassets_scheme.h"
#include "commands.h"
#include "embedded_files.h"
#include "page_policy.h"
#include "text.h"
#include "updater.h"

namespace korvath::shell {
namespace fs = std::filesystem;
using Json = nlohmann::json;

fs::path appDataDir() { return fs::path(g_get_user_data_dir()) / APP_IDENTIFIER; }

// Returns null with error filled when the data directory, the blob directory or the HTTP client
// cannot be had. Warnings from the origin settings are only logged and do not stop the setup.
// Directories that already exist are no error, so every launch can run this again.
AssetStoreHandle setupStore(std::string& error) {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') {
    error = "no app data dir: the platform reports no per-user data directory";
    return nullptr;
  }
  fs::path root = appDataDir() / "assetstore";
  std::error_code ec;
  fs::create_directories(root / "blobs", ec);
  if (ec) {
    error = ec.message() + " (" + (root / "blobs").string() + ")";
    return nullptr;
  }
  auto store = std::make_shared<AssetStore>();
  store->root = root;
  store->userAgent = USER_AGENT;
  // Downloads cut off by an earlier process's end; a running shell's own are left alone.
  if (std::uint64_t stale = remove_stale_temporaries(root))
    assetLog(*store, "[assetstore] removed " + std::to_string(stale) + " temporary files left by earlier runs");
  OriginSettings origins = loadOriginSettings([](const char* name) { return std::getenv(name); }, defaultSettingsFile());
  for (const auto& w : origins.warnings) assetLog(*store, w);
  store->assetOrigin = origins.assetOrigin;
  store->serviceOrigin = origins.serviceOrigin;
  HttpClientOptions http;
  http.userAgent = USER_AGENT;
  store->http = makeCurlHttpClient(http, error);
  if (!store->http) return nullptr;
  return store;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Command line

struct Options {
  bool help = false;
  bool version = false;
  bool invoke = false;
  bool fetchAsset = false;
  std::string fetchPath;
  std::string fetchQuery;
  std::string invokeName;
  std::string invokeArgs;
  bool selfTest = false;
  // A bare --self-test keeps this name, and run() turns "shell" without a nonce into the check
  // that spans two launches.
  std::string selfTestName = "shell";
  std::string nonce;          // internal: carries the storage check across launches
  std::string screenshotPath;  // write a PNG of the window once the self-test has reported
  int selfTestTimeoutSec = 90;
};

std::string commandList() {
  std::string out;
  for (const std::string& n : commandNames()) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// What --help prints: every option a person may give (the internal --nonce is left out).
std::string usageText() {
  return std::string("Usage: korvath [OPTION]...\n") + PRODUCT_NAME + " " + APP_VERSION +
         ", a real-time strategy game. Without options it opens the game window.\n"
         "\n"
         "  --help                    print this text and exit\n"
         "  --version                 print the version and build tag and exit\n"
         "  --invoke NAME [JSON]      run one shell command against the asset store without a window\n"
         "                            and print its JSON result; the commands:\n"
         "                            " + commandList() + "\n"
         "  --fetch-asset PATH QUERY  answer one asset request without a window; print the status,\n"
         "                            the headers and the body's length\n"
         "  --self-test[=NAME]        run a named check in the game window and print its report\n"
         "                            (exit status 0 when it passed)\n"
         "  --self-test-timeout=SEC   seconds the check may take (default 90)\n"
         "  --screenshot=FILE         write a PNG of the window once the check has reported\n";
}

std::string versionText() { return std::string(PRODUCT_NAME) + " " + APP_VERSION + " (" + BUILD_TAG + ")\n"; }

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--invoke") {
      if (i + 1 >= argc) {
        error = "--invoke needs a command name and a JSON argument object";
        return false;
      }
      o.invoke = true;
      o.invokeName = argv[++i];
      o.invokeArgs = i + 1 < argc ? argv[++i] : "{}";
    } else if (a == "--fetch-asset") {
      if (i + 2 >= argc) {
        error = "--fetch-asset needs a path and a query (which may be empty)";
        return false;
      }
      o.fetchAsset = true;
      o.fetchPath = argv[++i];
      o.fetchQuery = argv[++i];
    } else if (a == "--self-test") {
      o.selfTest = true;
    } else if (a.rfind("--self-test=", 0) == 0) {
      o.selfTest = true;
      o.selfTestName = a.substr(12);
    } else if (a.rfind("--nonce=", 0) == 0) {
      o.nonce = a.substr(8);
    } else if (a.rfind("--screenshot=", 0) == 0) {
      o.screenshotPath = a.substr(13);
    } else if (a.rfind("--self-test-timeout=", 0) == 0) {
      o.selfTestTimeoutSec = std::atoi(a.c_str() + 20);
    } else {
      error = "unknown option " + a + " (korvath --help lists the options)";
      return false;
    }
  }
  return true;
}

// Runs one command without opening a window. The value goes to stdout with status 0, an error to
// stderr with status 1, so a calling script can tell them apart.
int runInvoke(const Options& o) {
  std::string error;
  AssetStoreHandle store = setupStore(error);
  if (!store) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    return 1;
  }
  CommandReply r = invokeCommandSync(o.invokeName, o.invokeArgs, store);
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  if (o.invokeName == "asset_prefetch_start") {
    // The run holds the prefetch lock until it has ended; then its final progress is printed.
    store->prefetchLock.acquire();
    store->prefetchLock.release();
    r.value = toJson(store->prefetch.snapshot()).dump();
  }
  std::printf("%s\n", r.value.c_str());
  return 0;
}

// One pass of the asset handler without a window: status, headers in order, body length.
int runFetchAsset(const Options& o) {
  std::string error;
  AssetStoreHandle store = setupStore(error);
  if (!store) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    return 1;
  }
  AssetResponse r = handleAssetRequest(store, o.fetchPath, o.fetchQuery);
  std::printf("%d %s\n", r.status, r.reason.c_str());
  for (const auto& [name, value] : r.headers) std::printf("%s: %s\n", name.c_str(), value.c_str());
  std::printf("body: %llu bytes\n", static_cast<unsigned long long>(r.bodySize()));
  // Only status 200 counts as success; any other answer, a 206 included, still prints its headers
  // but ends the process with status 1.
  return r.status == 200 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// The window

struct App {
  Options options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  AssetStoreHandle store;  // set by Setup; read on the main thread only
  std::optional<MinisignPublicKey> updaterKey;
  int exitCode = 0;
  bool reported = false;
  bool closing = false;
  int contextMenusRefused = 0;  // right clicks for which the view asked to show its own menu
  std::string report;  // the self-test's JSON report
};

App* gApp = nullptr;

// Runs fn on the main thread (the reply of a command may come from a worker).
void onMainThread(std::function<void()> fn) {
  // GLib passes a single pointer, so the function is boxed on the heap, and the notify callback
  // deletes the box after the run. If the calling thread already owns the main context, as a
  // signal handler under gtk_main() does, GLib runs the function at once instead of queueing it.
  // Callers must therefore expect fn to have finished before onMainThread() returns.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Adds the null test that addresses from WebKit need. The qualified name reaches the string_view
// function of the enclosing namespace, which this overload would otherwise hide.
bool isAppUri(const char* uri) { return uri != nullptr && korvath::shell::isAppUri(std::string_view(uri)); }

// The opener: links leave the application for the system browser; nothing else is opened.
void openExternally(const std::string& uri) {
  // Other kinds of link are dropped here without a message. The open_url call tests the same
  // condition beforehand, so that the page gets an error instead of silence.
  if (!isExternalLink(uri)) return;
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    std::fprintf(stderr, "[opener] cannot open %s: %s\n", uri.c_str(), err ? err->message : "unknown error");
    if (err) g_error_free(err);
  }
}

// The application's own origin: the embedded client files, decompressed, with their type.
void serveClientFile(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is treated as one for "/".
  auto file = loadEmbeddedFile(path ? path : "/");
  if (!file) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no client file %s", path ? path : "/");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The bytes are not copied: the GBytes points into this string and deletes it when its last
  // reference goes. The stream holds a reference of its own, and the response holds the stream, so
  // the unrefs at the end give up only this function's shares while WebKit is still reading.
  auto* body = new std::string(std::move(file->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, file->contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->contentType.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", pageContentSecurityPolicy().c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Navigation stays on the application's own origin, in every frame. Links elsewhere, and new
// windows, go to the system browser when a person asked for them; anything else is refused.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string u = uri ? uri : "";
  NavigationKind kind = NavigationKind::Navigation;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    kind = NavigationKind::NewWindow;
  else if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
    kind = NavigationKind::History;
  switch (decideNavigation(kind, u, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::OpenInBrowser:
      openExternally(u);
      break;
    case NavigationVerdict::Refuse:
      std::fprintf(stderr, "[window] refused %s to %s\n",
                   kind == NavigationKind::NewWindow ? "a new window"
                   : kind == NavigationKind::History ? "a step back or forward"
                                                     : "a navigation",
                   toValidUtf8(u.substr(0, 200)).c_str());
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The page-to-shell bridge. It lives in an isolated script world injected only into the top
// frame of pages on the application's own origin; the page talks to it through DOM events
// carrying JSON text. The shell checks the view's address again before acting.

constexpr const char* BRIDGE_WORLD = "korvath-bridge";
// This name ties three places together: the detail of the signal connected in runWindow(), the
// handler registered there, and the messageHandlers entry that the script looks up.
constexpr const char* BRIDGE_HANDLER = "korvath";

// In the script, an event whose detail is not the text of a JSON object is dropped without a
// reply. The id chosen by the page comes back unchanged, so that it can match answers to calls
// that overlap. userGesture is assigned after parsing, which overwrites any value the page
// supplied.
std::string bridgeScript() {
  std::string s = R"JS(
(() => {
  if (window.top !== window || location.origin !== "@ORIGIN@") return;
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const mark = () => { if (document.documentElement) document.documentElement.dataset.korvathShell = "1"; };
  mark();
  document.addEventListener("DOMContentLoaded", mark);
  document.addEventListener("korvath-invoke", (ev) => {
    if (typeof ev.detail !== "string") return;
    let msg = null;
    try { msg = JSON.parse(ev.detail); } catch (e) { return; }
    if (msg === null || typeof msg !== "object" || Array.isArray(msg)) return;
    const id = msg.id;
    // Whether a person is acting on the page at this moment; the page cannot claim it itself.
    msg.userGesture = !!(navigator.userActivation && navigator.userActivation.isActive);
    const answer = (msg) => document.dispatchEvent(new CustomEvent("korvath-reply", { detail: JSON.stringify(msg) }));
    handler.postMessage(JSON.stringify(msg)).then(
      (value) => answer({ id, ok: true, value: String(value) }),
      (err) => answer({ id, ok: false, error: String(err && err.message !== undefined ? err.message : err) }));
  });
})();
)JS";
  auto replace = [&s](const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contained its own
    // placeholder would not loop forever.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  };
  replace("@ORIGIN@", APP_ORIGIN);
  replace("@HANDLER@", BRIDGE_HANDLER);
  return s;
}

// Holds a reference to WebKit's reply object, so a command can answer after the message handler
// has returned. Sharing it through a shared_ptr lets the copyable callbacks carry it, and the
// reference is released with the last copy.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  void value(const std::string& json) {
    // The JSON travels as one JavaScript string, not as an object, so the page has to parse it. A
    // JSCValue needs a context to be created in, and this temporary one serves only that purpose.
    JSCContext* ctx = jsc_context_new();
    JSCValue* v = jsc_value_new_string(ctx, json.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    g_object_unref(ctx);
  }
  void error(const std::string& text) { webkit_script_message_reply_return_error_message(reply, text.c_str()); }
};

void finishSelfTest(App* app);

// What a running self-test may ask of the window, as a person would do it: a right click on the view
// (a real button event through the toolkit), the step back that the view's own menu offers, and how
// many times the view asked to show that menu. Refused when no self-test runs.
std::string callSelfTestFacility(App* app, const std::string& call, const Json& args) {
  if (!app->options.selfTest) throw std::runtime_error("selftest: no self-test is running");
  if (call == "right_click") {
    auto coord = [&args](const char* key) {
      return args.contains(key) && args[key].is_number() ? args[key].get<double>() : 10.0;
    };
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(app->view));
    if (window == nullptr) throw std::runtime_error("selftest: the view has no window yet");
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* ev = gdk_event_new(type);
      ev->button.window = GDK_WINDOW(g_object_ref(window));
      ev->button.send_event = TRUE;
      ev->button.time = GDK_CURRENT_TIME;
      ev->button.x = coord("x");
      ev->button.y = coord("y");
      gint ox = 0, oy = 0;
      gdk_window_get_origin(window, &ox, &oy);
      ev->button.x_root = ox + ev->button.x;
      ev->button.y_root = oy + ev->button.y;
      ev->button.button = 3;
      if (seat != nullptr) gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
      gtk_main_do_event(ev);
      gdk_event_free(ev);
    }
    return "null";
  }
  if (call == "go_back") {
    const bool could = webkit_web_view_can_go_back(app->view);
    webkit_web_view_go_back(app->view);
    return Json{{"couldGoBack", could}}.dump();
  }
  if (call == "context_menus") return Json{{"refused", app->contextMenusRefused}}.dump();
  throw std::runtime_error("selftest: unknown call " + call);
}

// Stock facilities: updater, process, opener. Each answers a JSON value or throws a message.
// userGesture: the bridge saw a person acting on the page when the call was made.
std::string callFacility(App* app, const std::string& plugin, const std::string& call, const Json& args,
                         bool userGesture) {
  if (plugin == "updater") {
    if (call == "check") return "null";  // no release channel answers yet: no update
    if (call == "endpoint") return Json(std::string(UPDATER_ENDPOINT_PATH)).dump();
    throw std::runtime_error("updater: no update to " + call);
  }
  if (plugin == "process") {
    if (call == "exit") {
      int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
      app->exitCode = code;
      onMainThread([app] { gtk_window_close(GTK_WINDOW(app->window)); });
      return "null";
    }
    if (call == "restart") {
      onMainThread([] {
        std::vector<char*> argv;
        char self[] = "/proc/self/exe";
        argv.push_back(self);
        argv.push_back(nullptr);
        execv(self, argv.data());
        std::fprintf(stderr, "[process] restart failed: %s\n", std::strerror(errno));
      });
      return "null";
    }
    throw std::runtime_error("process: unknown call " + call);
  }
  if (plugin == "opener") {
    if (call == "open_url" && args.contains("url") && args["url"].is_string()) {
      std::string url = args["url"].get<std::string>();
      if (!isExternalLink(url)) throw std::runtime_error("opener: only http, https and mailto links open");
      if (!userGesture) throw std::runtime_error("opener: links open only when the player asks (a user gesture)");
      openExternally(url);
      return "null";
    }
    throw std::runtime_error("opener: unknown call " + call);
  }
  if (plugin == "selftest") return callSelfTestFacility(app, call, args);
  throw std::runtime_error("unknown facility \"" + plugin + "\"");
}

// Routes a message by the first form that fits: "cmd", then "plugin" with "call", then "selftest".
// Each path answers the pending reply or passes it on, because the page's promise settles only
// with an answer. TRUE tells WebKit that the message has been handled.
gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* app = static_cast<App*>(data);
  auto pending = std::make_shared<PendingReply>(reply);
  if (!isAppUri(webkit_web_view_get_uri(app->view))) {
    pending->error("commands are only available to the application's own pages");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    pending->error("malformed bridge message");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  Json msg;
  try {
    msg = Json::parse(text);
  } catch (const std::exception&) {
    pending->error("malformed bridge message");
    return TRUE;
  }
  if (!msg.is_object()) {
    pending->error("malformed bridge message");
    return TRUE;
  }
  if (msg.contains("cmd") && msg["cmd"].is_string()) {
    std::string name = msg["cmd"].get<std::string>();
    // Arguments of any JSON type are passed on as text: {"cmd":"x","args":[1]} yields "[1]", and a
    // message without "args" yields "{}". Facilities differ, as they get an empty object in place
    // of anything that is not an object.
    std::string args = msg.contains("args") ? msg["args"].dump() : "{}";
    // The callback may run on a worker thread. It keeps a share of the pending reply, and moves
    // the result to the main thread before touching WebKit.
    dispatchCommand(name, args, app->store, [pending](CommandReply r) {
      onMainThread([pending, r = std::move(r)] {
        if (r.ok)
          pending->value(r.value);
        else
          pending->error(r.error);
      });
    });
    return TRUE;
  }
  if (msg.contains("plugin") && msg["plugin"].is_string() && msg.contains("call") && msg["call"].is_string()) {
    try {
      Json args = msg.contains("args") && msg["args"].is_object() ? msg["args"] : Json::object();
      // A missing or non-boolean flag counts as no gesture, so in doubt open_url refuses.
      const bool gesture = msg.contains("userGesture") && msg["userGesture"].is_boolean() && msg["userGesture"].get<bool>();
      pending->value(callFacility(app, msg["plugin"].get<std::string>(), msg["call"].get<std::string>(), args, gesture));
    } catch (const std::exception& e) {
      // callFacility() reports refusals by throwing; they become the error answer here, which also
      // keeps exceptions from passing into the C code that called this handler.
      pending->error(e.what());
    }
    return TRUE;
  }
  if (msg.contains("selftest")) {
    if (!app->options.selfTest) {
      pending->error("no self-test is running");
      return TRUE;
    }
    // Answered before finishSelfTest() can begin to close the window, since closing unloads the
    // page that waits for this reply.
    pending->value("null");
    if (!app->reported) {
      app->reported = true;
      app->report = msg["selftest"].dump();
      const Json& r = msg["selftest"];
      // Only an object whose "passed" is true gives status 0; a report of another type, or one
      // without that key, counts as failed.
      app->exitCode = r.is_object() && r.value("passed", false) ? 0 : 1;
      finishSelfTest(app);
    }
    return TRUE;
  }
  pending->error("malformed bridge message");
  return TRUE;
}

// "asset-download-progress" and any later shell event: broadcast to the page's listeners.
void broadcastEvent(App* app, const std::string& event, const std::string& payloadJson) {
  // Encoded twice on purpose. The first dump() turns the object into text, which detail holds as a
  // JSON string; the second, in the script, quotes that text as a JavaScript literal. For event
  // "e" and payload 1 the listener receives the string {"event":"e","payload":1} and parses it
  // itself.
  Json detail = Json{{"event", event}, {"payload", Json::parse(payloadJson)}}.dump();
  std::string script = "document.dispatchEvent(new CustomEvent('korvath-event', { detail: " + detail.dump() + " }));";
  webkit_web_view_evaluate_javascript(app->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Self-test: report, optional screenshot, then close the window the way a person would.

void closeWindow(App* app) { gtk_window_close(GTK_WINDOW(app->window)); }

// Prints the report before anything is closed, and flushes it because stdout is a pipe when
// runShellSelfTest() starts this process and collects its output.
void finishSelfTest(App* app) {
  std::printf("%s\n", app->report.c_str());
  std::fflush(stdout);
  if (app->options.screenshotPath.empty()) {
    closeWindow(app);
    return;
  }
  // Let the page paint what it reported before the picture is taken.
  g_timeout_add(300, [](gpointer p) -> gboolean {
    auto* a = static_cast<App*>(p);
    webkit_web_view_get_snapshot(
        a->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer d) {
          auto* a2 = static_cast<App*>(d);
          GError* err = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &err);
          if (surface) {
            if (cairo_surface_write_to_png(surface, a2->options.screenshotPath.c_str()) != CAIRO_STATUS_SUCCESS) {
              std::fprintf(stderr, "[selftest] cannot write %s\n", a2->options.screenshotPath.c_str());
              // The report is already printed at this point, so a lost picture shows only in the
              // exit status, even when the report itself says passed.
              a2->exitCode = 1;
            }
            cairo_surface_destroy(surface);
          } else {
            std::fprintf(stderr, "[selftest] snapshot failed: %s\n", err ? err->message : "unknown");
            if (err) g_error_free(err);
            a2->exitCode = 1;
          }
          // Reached with or without a picture; otherwise a failed snapshot would leave the window
          // open and the loop running.
          closeWindow(a2);
        },
        a);
    return G_SOURCE_REMOVE;
  }, app);
}

gboolean onSelfTestTimeout(gpointer data) {
  auto* app = static_cast<App*>(data);
  // The timer is not cancelled when a report arrives, so it may still fire while the window is
  // closing and must then do nothing.
  if (app->reported) return G_SOURCE_REMOVE;
  app->reported = true;
  app->report = Json{{"check", app->options.selfTestName}, {"passed", false},
                     {"error", "the page sent no report within " + std::to_string(app->options.selfTestTimeoutSec) + " s"}}
                    .dump();
  app->exitCode = 1;
  finishSelfTest(app);
  return G_SOURCE_REMOVE;
}

std::string startUri(const Options& o) {
  if (!o.selfTest) return START_PAGE;
  // A storage-write run with nonce 12-34 opens the start page with
  // "?selftest=storage-write&nonce=12-34". Both values are inserted as they are, without URL
  // escaping.
  std::string uri = std::string(START_PAGE) + "?selftest=" + o.selfTestName;
  if (!o.nonce.empty()) uri += "&nonce=" + o.nonce;
  return uri;
}

// Setup runs once the event loop has started and the window exists.
gboolean runSetup(gpointer data) {
  auto* app = static_cast<App*>(data);
  std::string error;
  AssetStoreHandle store = setupStore(error);
  if (!store) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    // _Exit() neither flushes streams nor runs destructors, so the message is pushed out by hand
    // first.
    std::fflush(stderr);
    std::_Exit(1);
  }
  // The progress is turned into text before the change of thread, because p is only a reference
  // that need not outlive this call. The captured app pointer stays valid for as long as the main
  // loop runs.
  store->emitProgress = [app](const PrefetchProgress& p) {
    std::string payload = toJson(p).dump();
    onMainThread([app, payload] { broadcastEvent(app, "asset-download-progress", payload); });
  };
  // Published last, so that a command that gets the store through the App already finds its
  // progress callback in place.
  app->store = store;
  return G_SOURCE_REMOVE;
}

// The page is unloaded by leaving it for an empty document, so its pagehide and unload
// handlers run (and what they store reaches the storage process) before the window goes.
void unloadThenQuit(App* app) {
  if (app->closing) return;
  app->closing = true;
  // Connected before the empty document is requested at the end of this function, so its finish
  // cannot be missed.
  g_signal_connect(app->view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent ev, gpointer d) {
                     if (ev != WEBKIT_LOAD_FINISHED) return;
                     const char* uri = webkit_web_view_get_uri(v);
                     // Another page's load may finish in the meantime; only the empty document
                     // shows that the old page has been left.
                     if (uri == nullptr || std::strcmp(uri, "about:blank") != 0) return;
                     auto* a = static_cast<App*>(d);
                     // A short grace period for the storage process to take the last writes.
                     g_timeout_add(250, [](gpointer p) -> gboolean {
                       gtk_widget_destroy(static_cast<App*>(p)->window);
                       return G_SOURCE_REMOVE;
                     }, a);
                   }),
                   app);
  // Should the empty document never finish, the window still closes.
  g_timeout_add(3000, [](gpointer p) -> gboolean {
    auto* a = static_cast<App*>(p);
    // In the usual case the window is gone by now and the pointer is null.
    if (a->window) gtk_widget_destroy(a->window);
    return G_SOURCE_REMOVE;
  }, app);
  webkit_web_view_load_uri(app->view, "about:blank");
}

int runWindow(App& app) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "korvath: cannot open the display (is DISPLAY set?)\n");
    return 1;
  }
  gApp = &app;

  // Website data (local storage above all) lives under the per-user data directory.
  fs::path dataDir = appDataDir() / "webview";
  fs::path cacheDir = fs::path(g_get_user_cache_dir()) / APP_IDENTIFIER / "webview";
  WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  app.context = webkit_web_context_new_with_website_data_manager(dataManager);
  g_object_unref(dataManager);

  // 1-2: opener and process facilities are answered through the bridge (callFacility).
  // 3: the command dispatcher, behind the bridge in its isolated world.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + BRIDGE_HANDLER).c_str(),
                   G_CALLBACK(onBridgeMessage), &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER, BRIDGE_WORLD);
  std::string script = bridgeScript();
  WebKitUserScript* userScript =
      webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, userScript);
  webkit_user_script_unref(userScript);

  // 4: the asset scheme.
  registerGameAssetsScheme(app.context, [&app]() { return app.store; });

  // The application's own origin, served from the embedded files.
  webkit_web_context_register_uri_scheme(app.context, APP_SCHEME, serveClientFile, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);

  // 6: the updater's configuration; a malformed key disables updates rather than the game.
  std::string keyError;
  app.updaterKey = parseMinisignPublicKey(UPDATER_PUBLIC_KEY, &keyError);
  if (!app.updaterKey) std::fprintf(stderr, "[updater] public key rejected, updates disabled: %s\n", keyError.c_str());

  // 7: the window and its web view.
  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, "user-content-manager",
                                          content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(app.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(onDecidePolicy), &app);
  // The view's own menu (Back, Reload, ...) is never shown: a right click belongs to the game,
  // whose page still receives it, and the game has menus of its own.
  g_signal_connect(app.view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer d) -> gboolean {
                     ++static_cast<App*>(d)->contextMenusRefused;
                     return TRUE;
                   }),
                   &app);

  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app.window), PRODUCT_NAME);
  gtk_window_set_default_size(GTK_WINDOW(app.window), WINDOW_WIDTH, WINDOW_HEIGHT);
  GdkGeometry geometry{};
  geometry.min_width = WINDOW_MIN_WIDTH;
  geometry.min_height = WINDOW_MIN_HEIGHT;
  gtk_window_set_geometry_hints(GTK_WINDOW(app.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));

  // Closing the window first lets the page run its unload handlers; the view then asks to be
  // closed, and only that ends the event loop.
  g_signal_connect(app.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     webkit_web_view_try_close(static_cast<App*>(d)->view);
                     return TRUE;
                   }),
                   &app);
  g_signal_connect(app.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) { unloadThenQuit(static_cast<App*>(d)); }),
                   &app);
  g_signal_connect(app.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     static_cast<App*>(d)->window = nullptr;
                     gtk_main_quit();
                   }),
                   &app);

  gtk_widget_show_all(app.window);
  webkit_web_view_load_uri(app.view, startUri(app.options).c_str());
  g_idle_add(runSetup, &app);
  if (app.options.selfTest) g_timeout_add_seconds(app.options.selfTestTimeoutSec, onSelfTestTimeout, &app);

  gtk_main();
  g_object_unref(app.context);
  return app.exitCode;
}

// The default self-test spans two launches: the first writes local storage (directly and from
// its unload handler), the second reads both back after a real restart.
int runShellSelfTest(int argc, char** argv, const Options& o) {
  // Process id and microsecond clock together give each check its own value, so data left in local
  // storage by an earlier run cannot pass for this one's.
  std::string nonce = std::to_string(::getpid()) + "-" + std::to_string(g_get_real_time());
  // The name storage-write keeps the child on the plain window path in run(); with the name
  // "shell" and no nonce it would start a child of its own. A screenshot path or timeout from this
  // command line is not passed on and applies to the second launch only.
  std::vector<std::string> args{"/proc/self/exe", "--self-test=storage-write", "--nonce=" + nonce};
  std::vector<char*> cargs;
  // The pointers refer to the strings in args, which must stay unchanged until the child has been
  // started.
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* err = nullptr;
  // Blocks until the first launch has exited, so the second one reads what was really stored and
  // not what a live process still holds. Only stdout is captured.
  if (!g_spawn_sync(nullptr, cargs.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr, &status, &err)) {
    std::printf("%s\n", Json{{"check", "shell"}, {"passed", false}, {"error", std::string("first launch failed: ") + (err ? err->message : "")}}.dump().c_str());
    if (err) g_error_free(err);
    return 1;
  }
  std::string first = out ? out : "";
  g_free(out);
  // The child's exit status carries its verdict, and its printed report is quoted in the error
  // when it failed.
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::printf("%s\n", Json{{"check", "shell"}, {"passed", false}, {"error", "first launch reported: " + first}}.dump().c_str());
    return 1;
  }
  App app;
  app.options = o;
  // The same nonce goes to the second launch, which lets its page recognise the values the first
  // one wrote.
  app.options.nonce = nonce;
  return runWindow(app);
}

// Every answer the web view is still reading holds its body's file open, so a page that asks for
// many assets at once needs more descriptors than the usual default of 1024.
void raiseOpenFileLimit() {
  constexpr rlim_t WANTED = 16384;
  struct ::rlimit limit;
  // A limit that cannot be read, or that is already high enough, is left alone; the function never
  // lowers it.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= WANTED) return;
  // The soft limit may not exceed the hard one: with a hard limit of 4096 the result is 4096, with
  // 524288 or none it is 16384.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? WANTED : std::min<rlim_t>(WANTED, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int run(int argc, char** argv) {
  raiseOpenFileLimit();
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "korvath: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(versionText().c_str(), stdout);
    return 0;
  }
  if (options.invoke) return runInvoke(options);
  if (options.fetchAsset) return runFetchAsset(options);
  if (options.selfTest && options.selfTestName == "shell" && options.nonce.empty())
    return runShellSelfTest(argc, argv, options);
  App app;
  app.options = options;
  return runWindow(app);
}

}  // namespace korvath::shell
