/*
 * Runs the desktop window on GTK and WebKitGTK: it serves the application's pages through two
 * custom URI schemes, carries messages between the page and native code, and decides navigations,
 * permissions and downloads. `build` must succeed before `run`, because the window is made from
 * the web context created there. `run` then blocks in the GTK main loop, where an idle callback
 * first creates the window and then calls the setup hook. WebKit signals arrive as plain C
 * callbacks carrying a raw `Impl` pointer, and most hand over to an `Impl` method that asks a
 * policy object and carries out its verdict. Window pointers, full-screen state and exit code live
 * in `Impl` and have no lock, so they belong to the main thread; other threads reach it through
 * `mainPoster`.
 */
#include "platform/linux/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/linux/gtk_save_dialog.hpp"
#include "platform/linux/process_linux.hpp"
#include "platform/services.hpp"
#include "web/gesture_budget.hpp"
#include "web/navigation_policy.hpp"
#include "web/origins.hpp"
#include "web/permission_policy.hpp"
#include "web/scheme_policy.hpp"
#include "web/web_process.hpp"

namespace vorena::platform {

namespace {

// Wraps a string as GBytes without copying its characters. The string goes to the heap first
// because a short one keeps its characters inside the object itself, so a pointer into the
// parameter would dangle on return. The free function deletes it when the last GBytes reference
// goes.
GBytes* bytesOf(std::string body) {
  auto* heap = new std::string(std::move(body));
  return g_bytes_new_with_free_func(heap->data(), heap->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
}

// Shared tail of both paths in `finish`. WebKit reads the stream after this returns, and the
// response holds its own reference to it, so the caller still has to drop the one it owns. A size
// of -1 means the length is unknown.
void finishWith(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const web::WebResponse& answer) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers given to the response replace its content type: without this one, pages see no
  // Content-Type and WebAssembly refuses to compile while streaming.
  soup_message_headers_replace(h, "Content-Type", answer.mime.c_str());
  // Appending keeps repeated names as separate headers, where replacing would leave just the last
  // value.
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The policy's answer as WebKit's response; a file is streamed from disk.
void finish(WebKitURISchemeRequest* request, web::WebResponse answer) {
  // A non-empty `file` takes precedence over `body`. Only a file that opens is streamed and
  // returns from inside this block; anything else falls through to the in-memory answer below.
  if (!answer.file.empty()) {
    GFile* gfile = g_file_new_for_path(answer.file.c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(gfile, nullptr, &error);
    g_object_unref(gfile);
    // A file that cannot be opened, for instance one deleted since the policy chose it, becomes a
    // plain-text 404 whose body is GLib's message. The message is copied before the error that
    // owns it is freed.
    if (!stream) {
      answer.status = 404;
      answer.mime = "text/plain; charset=utf-8";
      answer.body = error->message;
      answer.file.clear();
      g_error_free(error);
    } else {
      // The error_code overload keeps file_size from throwing through WebKit's C callback. If the
      // size can't be read, the file is still sent, with -1 as its length.
      std::error_code ec;
      auto size = std::filesystem::file_size(answer.file, ec);
      finishWith(request, G_INPUT_STREAM(stream), ec ? -1 : static_cast<gint64>(size), answer);
      g_object_unref(stream);
      return;
    }
  }
  // The size is taken before the body is moved away, since the string's length can't be relied on
  // afterwards.
  gsize size = answer.body.size();
  GBytes* bytes = bytesOf(std::move(answer.body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  finishWith(request, stream, static_cast<gint64>(size), answer);
  // The stream holds the bytes and the response holds the stream, so dropping these two references
  // leaves the data alive until WebKit has read it.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// Holds everything that needs GTK or WebKit types. Its address is given to signal handlers, scheme
// handlers and idle callbacks as a raw pointer, so it must stay in place and outlive whatever may
// still call them.
struct GtkShell::Impl {
  ShellConfig config;
  AppDirs dirs;
  std::shared_ptr<spdlog::logger> log;
  ShellOptions options;
  // Back pointer without ownership, set by the GtkShell constructor once this object exists. It is
  // null while Impl is being constructed, so the initialisers must not use it.
  GtkShell* self = nullptr;

  web::SchemePolicy schemes;
  // Must stay declared after `schemes`: members are initialised in declaration order, and this one
  // is bound by a call on it.
  const std::string& appOrigin = schemes.appOrigin();
  web::NavigationPolicy navigation;
  web::GestureBudget gestures;
  web::WebProcessRecovery recovery;
  std::string reloadUrl;  // where the page was when its web process ended

  // Null until `build` creates it; `createWebView` needs it.
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  // Null until `createMainWindow` stores the finished view, so it is still null while
  // `createWebView` connects the handlers.
  WebKitWebView* webview = nullptr;
  bool fullscreen = false;  // as last reported by the window system
  // Written by `exit` and returned by `run`. It stays 0 when nothing but a closed window or a
  // signal ends the loop.
  int exitCode = 0;
  GtkSaveDialog saveDialog;

  // The parameters are moved into the first four members, and the later initialisers then read
  // those members, not the emptied parameters. Reordering the fields would make them read members
  // not yet constructed.
  Impl(ShellConfig c, AppDirs d, std::shared_ptr<spdlog::logger> l, ShellOptions o)
      : config(std::move(c)), dirs(std::move(d)), log(std::move(l)), options(std::move(o)),
        schemes(config.platformUrl, ui::storedFiles(), dirs.mediaRoot(), config.assetKey),
        navigation(config.platformUrl, options.devUi ? config.devUiUrl : std::string()) {}

  // In normal use the address is the origin, a slash and the configured page, so a page of
  // "index.html" gives the origin followed by "/index.html"; the page setting must not begin with
  // its own slash. In development mode the configured address is used whole.
  std::string startUrl() const {
    return options.devUi ? config.devUiUrl : appOrigin + "/" + config.window.page;
  }

  // Calls are accepted only while the top frame shows the application's own page.
  bool pageIsOurs() const {
    // The address is null before the view exists and may be null before its first load; both count
    // as not being on our page.
    const char* uri = webview ? webkit_web_view_get_uri(webview) : nullptr;
    return uri && navigation.isAppPage(uri);
  }

  // A failed lookup is logged before `finish`, because the answer is moved into it.
  void serveApp(WebKitURISchemeRequest* request) {
    auto answer = schemes.app(webkit_uri_scheme_request_get_uri(request), webkit_uri_scheme_request_get_path(request));
    if (answer.status == 500) log->error("ui: {}", answer.body);
    finish(request, std::move(answer));
  }

  // Works from the path alone, unlike `serveApp`, which also passes the full address. A 403 is
  // logged as a warning, as the policy turned the request down, and the page still gets that
  // answer.
  void serveAsset(WebKitURISchemeRequest* request) {
    auto answer = schemes.asset(webkit_uri_scheme_request_get_path(request));
    if (answer.status == 403) log->warn("asset: {}", answer.body);
    finish(request, std::move(answer));
  }

  // WebKitGTK does not say which frame posted: the key, known to the top frame only, and the
  // page shown decide (read here, on the main thread, when the call arrives). The answer comes
  // back on the main thread, where WebKit objects live.
  gboolean onMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
    // A value that isn't a string is passed on as an empty message instead of being converted. The
    // C string belongs to the caller, so it is copied and then released with g_free.
    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string message = raw ? raw : "";
    g_free(raw);
    // The answer may come after this handler has returned, so the reply and its JavaScript context
    // are each kept alive with an extra reference. The callback drops both, so it must run exactly
    // once: a second run would release them twice, and no run would leak them and leave the page
    // waiting.
    auto* pending = webkit_script_message_reply_ref(reply);
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    self->messages_->receive(std::move(message), pageIsOurs(), [pending, context](std::string answer) {
      JSCValue* text = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(pending, text);
      g_object_unref(text);
      webkit_script_message_reply_unref(pending);
      g_object_unref(context);
    });
    // TRUE tells WebKit that the reply is taken care of, even though its value may be sent later.
    return TRUE;
  }

  // Fills a platform-neutral question and lets `allowPermission` answer it. A request that isn't
  // for user media keeps the default kind, so that default has to be one the policy handles
  // properly.
  gboolean onPermission(WebKitPermissionRequest* request) {
    PermissionAsk ask;
    ask.fromOwnPage = pageIsOurs();
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      ask.kind = PermissionKind::UserMedia;
      ask.audio = webkit_user_media_permission_is_for_audio_device(media);
      ask.video = webkit_user_media_permission_is_for_video_device(media);
      ask.display = webkit_user_media_permission_is_for_display_device(media);
    }
    if (allowPermission(ask)) {
      webkit_permission_request_allow(request);
    } else {
      log->info("webview: autorisation refusée ({})", G_OBJECT_TYPE_NAME(request));
      webkit_permission_request_deny(request);
    }
    // TRUE stops WebKit's default handling, as the request has been allowed or denied by now.
    return TRUE;
  }

  // Both form types map to one trigger, so resending a form through a reload is judged as a form,
  // not as a reload. Types without a case become Other.
  static web::NavigationTrigger triggerOf(WebKitNavigationType type) {
    switch (type) {
      case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return web::NavigationTrigger::Link;
      case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return web::NavigationTrigger::Form;
      case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return web::NavigationTrigger::BackForward;
      case WEBKIT_NAVIGATION_TYPE_RELOAD: return web::NavigationTrigger::Reload;
      default: return web::NavigationTrigger::Other;
    }
  }

  // WebKit says which frame an answer is for, but not which frame a navigation action targets:
  // those are decided for either frame, and the answer is decided again.
  static web::NavigationAsk askOf(WebKitNavigationAction* action, web::NavigationStage stage) {
    // The frame is left at its default here, and the address may be null, which becomes an empty
    // string for the policy to judge.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    web::NavigationAsk ask;
    ask.stage = stage;
    ask.url = uri ? uri : "";
    ask.userGesture = webkit_navigation_action_is_user_gesture(action);
    ask.trigger = triggerOf(webkit_navigation_action_get_navigation_type(action));
    return ask;
  }

  // Builds the question for an answer about to be shown, when its headers and type are known.
  // Headers can be null for an answer that didn't come over HTTP; it then counts as not being an
  // attachment.
  static web::NavigationAsk askOf(WebKitResponsePolicyDecision* answer) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
    const char* uri = webkit_uri_response_get_uri(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    web::NavigationAsk ask;
    ask.stage = web::NavigationStage::Response;
    ask.frame = webkit_response_policy_decision_is_main_frame_main_resource(answer) ? web::FrameKind::Main
                                                                                     : web::FrameKind::Sub;
    ask.url = uri ? uri : "";
    ask.attachment = disposition && web::isAttachment(disposition);
    ask.displayable = webkit_response_policy_decision_is_mime_type_supported(answer);
    return ask;
  }

  // The policy's verdict carried out; true when WebKit may go on.
  bool mayGoOn(const web::NavigationAsk& ask) {
    // Besides giving a verdict this has effects: OpenOutside launches the browser and refusals are
    // logged, so ask it once per decision. OpenOutside returns false even when it succeeds,
    // because the address must not load in this window as well. The gesture budget is asked for
    // that verdict alone, so ordinary loads and refusals take nothing from it.
    switch (navigation.decide(ask)) {
      case web::NavigationVerdict::Load:
        return true;
      case web::NavigationVerdict::OpenOutside:
        if (gestures.spend()) {
          openOutside(ask.url);
          return false;
        }
        log->warn("ouverture refusée (déjà une pour ce geste): {}", web::urlForLog(ask.url));
        return false;
      case web::NavigationVerdict::Refuse:
        break;
    }
    log->warn("navigation refusée: {}", web::urlForLog(ask.url));
    return false;
  }

  // Every navigation, new window and answer of every frame is decided here.
  gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    web::NavigationAsk ask;
    // The type decides which class the decision object really is, so the cast must follow it.
    // New-window and navigation decisions share one class and differ here only in the stage given
    // to the policy.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      ask = askOf(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    } else {
      ask = askOf(webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)),
                  type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? web::NavigationStage::NewWindow
                                                                        : web::NavigationStage::Navigation);
    }
    if (mayGoOn(ask))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    // TRUE marks the decision as made, so WebKit's default handler doesn't decide it again.
    return TRUE;
  }

  // Without an installed opener the address is only logged, and nothing is launched.
  void openOutside(const std::string& uri) {
    if (!self->openExternally_) {
      log->warn("navigation: aucun navigateur pour ouvrir {}", web::urlForLog(uri));
      return;
    }
    self->openExternally_(uri);
  }

  // The last guard: whatever got the window off the application, the start page comes back.
  void keepOnApp() {
    // Called once a load is committed, when the view's address is that of the new page. A missing
    // address counts as being off the application.
    const char* uri = webkit_web_view_get_uri(webview);
    if (uri && navigation.isAppPage(uri)) return;
    log->warn("fenêtre: page hors de l'application ({}), retour à la page de départ", web::urlForLog(uri ? uri : ""));
    // Not from inside WebKit's own load notification.
    g_idle_add(
        [](gpointer impl) -> gboolean {
          // The lambda can't capture anything, since GLib takes a plain function pointer. This
          // local `self` is the Impl, not the GtkShell that the member of the same name points to.
          auto* self = static_cast<Impl*>(impl);
          webkit_web_view_load_uri(self->webview, self->startUrl().c_str());
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // The page is gone with its process: the application is loaded again at the page it was on,
  // and finds its cart and session where a restart would.
  void onWebProcessEnded(WebKitWebProcessTerminationReason reason) {
    web::WebProcessEnd why = web::WebProcessEnd::Other;
    if (reason == WEBKIT_WEB_PROCESS_CRASHED) why = web::WebProcessEnd::Crashed;
    else if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = web::WebProcessEnd::ExceededMemory;
    else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = web::WebProcessEnd::TerminatedByApi;
    // The answer is kept in a variable so that the logged line and the action below agree. When it
    // is false, the window stays without a reload.
    const bool reloading = recovery.mayReload();
    log->error("{}", web::webProcessEndLine(why, reloading));
    log->flush();
    if (!reloading) return;
    // The address is copied into a member because WebKit owns the pointer and the load runs later,
    // from the idle callback. An application page is reloaded as it was; any other address, or
    // none, gives the start page.
    const char* uri = webkit_web_view_get_uri(webview);
    reloadUrl = uri && navigation.isAppPage(uri) ? std::string(uri) : startUrl();
    g_idle_add(
        [](gpointer impl) -> gboolean {
          auto* self = static_cast<Impl*>(impl);
          webkit_web_view_load_uri(self->webview, self->reloadUrl.c_str());
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Assembles the view in a fixed order: scripts and message handler go into the content manager
  // first, then the view is built around it, then signals and settings are added. Nothing is
  // loaded yet, so no page can run before the handlers are in place.
  WebKitWebView* createWebView() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // These patterns limit the injected scripts to our own origins. `allowList` holds pointers
    // into these strings, so all patterns must be added before it is filled. The null entry ends
    // the list for WebKit: one pattern makes two entries, and development mode makes three.
    std::vector<std::string> allowed = {appOrigin + "/*"};
    if (options.devUi) allowed.push_back(web::originOf(config.devUiUrl) + "/*");
    std::vector<const char*> allowList;
    for (auto& a : allowed) allowList.push_back(a.c_str());
    allowList.push_back(nullptr);
    // Injected at document start, so it is ready before the page's own scripts run, and in the top
    // frame only, so embedded frames don't receive the message key.
    WebKitUserScript* script = webkit_user_script_new(
        self->messages_->script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList.data(), nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    script = webkit_user_script_new(schemes.assetBaseScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList.data(), nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The name "ipc" is the one page scripts post to, so it must match the injected script. The
    // null world means the page's normal script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
    g_signal_connect(content, "script-message-with-reply-received",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* r,
                                    gpointer impl) -> gboolean {
                       return static_cast<Impl*>(impl)->onMessage(v, r);
                     }),
                     this);
    // The context, content manager and automation flag can be given only at construction, hence
    // g_object_new with properties instead of setters afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content,
                                              "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(content);
    // window.open() asks for a window here without a policy decision first. None is ever made:
    // the address goes to the system browser or nowhere.
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer impl) -> GtkWidget* {
                       // Called for its effects, which are opening the address outside or logging
                       // a refusal. The result is ignored because even a Load verdict must not
                       // create a second window.
                       static_cast<Impl*>(impl)->mayGoOn(askOf(action, web::NavigationStage::NewWindow));
                       return nullptr;
                     }),
                     this);
    // Before WebKit's own handlers, so that the gesture is counted before the page reacts to it.
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"})
      g_signal_connect(view, input, G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer impl) -> gboolean {
                         // A touch counts when it begins and not while it moves or ends: one
                         // begin, ten updates and one end call `userInput` once. Button and key
                         // presses pass the test too.
                         const GdkEventType type = gdk_event_get_event_type(event);
                         if (type != GDK_TOUCH_UPDATE && type != GDK_TOUCH_END && type != GDK_TOUCH_CANCEL)
                           static_cast<Impl*>(impl)->gestures.userInput();
                         // FALSE lets the event go on to WebKit, which still has to deliver it to
                         // the page.
                         return FALSE;
                       }),
                       this);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer impl) -> gboolean {
                       return static_cast<Impl*>(impl)->onDecidePolicy(decision, type);
                     }),
                     this);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer impl) {
                       // Other load stages are skipped: before the commit, the previous page is
                       // still the one shown.
                       if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(impl)->keepOnApp();
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer impl) {
                       static_cast<Impl*>(impl)->onWebProcessEnded(reason);
                     }),
                     this);
    // Every request is decided here, so nothing falls back to WebKit's own defaults.
    g_signal_connect(view, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer impl) -> gboolean {
                       return static_cast<Impl*>(impl)->onPermission(request);
                     }),
                     this);
    // window.print() from the receipt frame: WebKit then opens the GTK print dialog for that
    // frame's document. Logged so a till's support can tell the dialog was asked for.
    g_signal_connect(view, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer impl) -> gboolean {
                       static_cast<Impl*>(impl)->log->info("impression: boîte de dialogue du système ouverte");
                       // FALSE leaves the printing to WebKit, so its dialog opens; TRUE would
                       // suppress it.
                       return FALSE;
                     }),
                     this);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // The web inspector is available only with the development UI.
    webkit_settings_set_enable_developer_extras(settings, options.devUi ? TRUE : FALSE);
    // Pages never write or read the clipboard from script; the user's own copy and paste still work.
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    // getUserMedia for the camera scanner; the permission handler above keeps it to the camera.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    return view;
  }

  // Runs from the idle callback in `run`, after `build`. The view must be stored in `webview`
  // before the load at the end, because the handlers which that load triggers read it.
  void createMainWindow() {
    const auto& w = config.window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    webview = createWebView();
    // The minimum applies to the inner (content) size.
    gtk_widget_set_size_request(GTK_WIDGET(webview), w.minWidth, w.minHeight);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
    // Closing the window ends the main loop, and with it `run`.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    // The window manager decides; only its answer tells whether full screen took effect.
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer impl) -> gboolean {
                       static_cast<Impl*>(impl)->fullscreen =
                           (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                       return FALSE;
                     }),
                     this);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(webview, startUrl().c_str());
  }
};

GtkShell::GtkShell(ShellConfig config, AppDirs dirs, std::shared_ptr<spdlog::logger> log,
                   ShellOptions options)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(dirs), std::move(log), std::move(options))) {
  // Has to be set before any page can post a message or ask for an outside address, as both go
  // through this pointer.
  impl_->self = this;
}

// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
GtkShell::~GtkShell() = default;

// Returns a function that runs a job on the thread of the default main context. Called from
// another thread, it queues the job and returns; called on the main thread inside the loop, it
// runs the job before returning, so callers can't count on a delay. It captures nothing, so it
// doesn't depend on the shell's lifetime.
Shell::MainPoster GtkShell::mainPoster() {
  return [](std::function<void()> job) {
    auto* heap = new std::function<void()>(std::move(job));
    // The job is on the heap because it may run after the caller has returned. GLib calls the last
    // function once the job is done, and that deletes it.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  };
}

Status GtkShell::build() {
  // Checked first because `createWebView` takes its script from the message handler, and
  // `onMessage` uses it without a null check.
  if (!messages_) return Error{ErrorCode::Failed, "no command handler installed"};
  if (!gtk_init_check(nullptr, nullptr)) return Error{ErrorCode::Unavailable, "cannot open the display (GTK initialisation failed)"};
  auto& d = impl_->dirs;
  // Kept in named strings so that the pointers passed below stay valid through the call.
  std::string webData = (d.data / "webview").string(), webCache = (d.data / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", webData.c_str(), "base-cache-directory", webCache.c_str(), nullptr);
  impl_->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!impl_->context) return Error{ErrorCode::Failed, "cannot create the web context"};
  // The app is French whatever the session's locale: date and time fields, Intl and the pages
  // it embeds follow French conventions.
  const char* languages[] = {"fr-FR", "fr", nullptr};
  webkit_web_context_set_preferred_languages(impl_->context, languages);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  // Registered as secure, the schemes aren't treated as plain insecure origins, where some web
  // features are withheld. CORS is enabled because the two schemes are different origins, so a
  // page of one that fetches from the other makes a cross-origin request.
  for (const char* scheme : {web::kAppScheme, web::kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(
      impl_->context, web::kAppScheme,
      [](WebKitURISchemeRequest* r, gpointer impl) { static_cast<Impl*>(impl)->serveApp(r); },
      impl_.get(), nullptr);
  webkit_web_context_register_uri_scheme(
      impl_->context, web::kAssetScheme,
      [](WebKitURISchemeRequest* r, gpointer impl) { static_cast<Impl*>(impl)->serveAsset(r); },
      impl_.get(), nullptr);

  // Nothing a page offers is ever saved: every download stops before it has a file.
  g_signal_connect(impl_->context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer impl) {
                     WebKitURIRequest* request = webkit_download_get_request(download);
                     const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
                     static_cast<Impl*>(impl)->log->warn("téléchargement refusé: {}", web::urlForLog(uri ? uri : ""));
                     webkit_download_cancel(download);
                   }),
                   impl_.get());

  // Automation needs both this permission on the context and the flag set on the view in
  // `createWebView`.
  if (impl_->options.automation) {
    webkit_web_context_set_automation_allowed(impl_->context, TRUE);
    g_signal_connect(impl_->context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer impl) {
                       auto* self = static_cast<Impl*>(impl);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "vorena-desktop");
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer impl) -> WebKitWebView* {
                                          // A session gets the existing main view instead of a new
                                          // one, so it drives the same page as the user. The view
                                          // exists only after `run` has created the window.
                                          return static_cast<Impl*>(impl)->webview;
                                        }),
                                        self);
                     }),
                     impl_.get());
  }
  return okStatus();
}

int GtkShell::run() {
  // When the loop is ready: the main window, then the setup hook.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        // The window comes first, so the setup hook can already use calls such as `setTitle`,
        // which report NotFound until it exists.
        auto* self = static_cast<GtkShell*>(data);
        self->impl_->createMainWindow();
        if (self->setupHook_) {
          Status s = self->setupHook_();
          if (!s) {
            // _Exit ends the process at once, without destructors or exit handlers, so the log has
            // to be flushed by hand before it.
            std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
            self->impl_->log->critical("Failed to setup app: {}", s.error());
            self->impl_->log->flush();
            std::_Exit(1);
          }
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // A terminal's Ctrl-C or a session's SIGTERM ends the loop like closing the window.
  for (int signal : {SIGINT, SIGTERM})
    g_unix_signal_add(signal, [](gpointer) -> gboolean {
      // GLib calls this from the main loop and not inside the signal handler itself, so GTK
      // functions may be used here.
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  gtk_main();
  // Read after the loop ends, so a code set by `exit` while it was running is the one returned.
  return impl_->exitCode;
}

// There is a single window, known by its configured label. Another label, or a call before the
// window exists, gives NotFound. The other window calls follow the same rule.
Status GtkShell::setTitle(const std::string& label, const std::string& title) {
  if (label != impl_->config.window.label || !impl_->window) return Error{ErrorCode::NotFound, "Fenêtre introuvable: " + label};
  gtk_window_set_title(GTK_WINDOW(impl_->window), title.c_str());
  return okStatus();
}

Result<std::string> GtkShell::title(const std::string& label) const {
  if (label != impl_->config.window.label || !impl_->window) return Error{ErrorCode::NotFound, "Fenêtre introuvable: " + label};
  // GTK owns the returned text and may give null for an unset title, so a copy or an empty string
  // is returned.
  const char* t = gtk_window_get_title(GTK_WINDOW(impl_->window));
  return std::string(t ? t : "");
}

Status GtkShell::setFullscreen(const std::string& label, bool fullscreen) {
  if (label != impl_->config.window.label || !impl_->window) return Error{ErrorCode::NotFound, "Fenêtre introuvable: " + label};
  // This only asks the window manager, so success means the request was sent. `isFullscreen` may
  // still return the old value straight afterwards, until the window-state event arrives.
  if (fullscreen)
    gtk_window_fullscreen(GTK_WINDOW(impl_->window));
  else
    gtk_window_unfullscreen(GTK_WINDOW(impl_->window));
  return okStatus();
}

Result<bool> GtkShell::isFullscreen(const std::string& label) const {
  if (label != impl_->config.window.label || !impl_->window) return Error{ErrorCode::NotFound, "Fenêtre introuvable: " + label};
  return impl_->fullscreen;
}

void GtkShell::chooseSavePath(SaveRequest request, SavePathDone done) {
  // Can be called from any thread: `window` and the dialog are touched only inside the posted job.
  // The job holds a plain `this`, so the shell must still exist when it runs. The lambda is
  // mutable so that the request and callback can be moved on to the dialog.
  mainPoster()([this, request = std::move(request), done = std::move(done)]() mutable {
    if (!impl_->window) {
      done(Error{ErrorCode::Unavailable, "Aucune fenêtre ouverte pour choisir où enregistrer le fichier."});
      return;
    }
    impl_->saveDialog.open(GTK_WINDOW(impl_->window), std::move(request), std::move(done));
  });
}

void GtkShell::exit(int code) {
  // Stored before the loop is told to stop, since `run` returns it afterwards.
  impl_->exitCode = code;
  gtk_main_quit();
}

void GtkShell::restart() {
  impl_->log->info("process: restart");
  // Flushed before execSelf, so the line is written whatever becomes of this process.
  impl_->log->flush();
  execSelf(impl_->options.argv);
}

}  // namespace vorena::platform

namespace vorena::platform {

// Gives callers the shell through its base type, so they need no GTK header. `dirs` is copied
// because it comes by const reference; the other arguments are moved.
std::unique_ptr<Shell> makeShell(ShellConfig config, const AppDirs& dirs, std::shared_ptr<spdlog::logger> log,
                                 ShellOptions options) {
  return std::make_unique<GtkShell>(std::move(config), dirs, std::move(log), std::move(options));
}

}  // namespace vorena::platform
