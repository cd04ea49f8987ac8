/*
 * Runs GTK and WebKit on one main thread while letting other threads ask for windows, cookies and
 * folders. Such calls are posted to the main loop and waited for through a promise; on the main
 * thread the work runs in place. Page messages go the opposite way: they arrive on the main
 * thread, run in the bridge on a detached thread, and their answer is posted back. A window's
 * record lives in windows_ from create_window until its destroy signal, and the last one to go
 * ends the loop.
 */
#include "desktop/gtk_toolkit.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>

#include <nlohmann/json.hpp>

#include "desktop/bridge_script.hpp"
#include "desktop/host_map.hpp"

namespace fotowell::desktop {

// Kept on the heap by windows_, so its address stays valid as the signal handlers' data until
// forget() erases it. The widget, view and content pointers are borrowed: GTK and WebKit hold the
// references.
struct GtkWebToolkit::Window {
    GtkWebToolkit* owner = nullptr;
    WindowId id = 0;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    ScriptBridge* bridge = nullptr;
    // Taken from the address the window was created with; bridge calls and followed links are
    // compared against it.
    std::string origin;
    std::function<void(const std::string&)> open_elsewhere;
};

namespace {

using namespace std::chrono_literals;

// Cookies come from the network process; an answer this late is no answer.
constexpr auto COOKIE_WAIT = 10s;

// Runs work on the main loop later; never on the calling thread, even when
// the loop is idle and its context could be taken here.
void post_to_main(std::function<void()> work) {
    // The work moves to the heap because it outlives this call. It runs once, and removing the
    // source then calls the notify that deletes it.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string error_json(const std::string& message) {
    return nlohmann::ordered_json{{"ok", false}, {"error", message}}.dump();
}

// For the main thread: refusals call it directly, results come through post_to_main. Returning the
// value does not take over the reference made here, so it is dropped afterwards.
void answer_script(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json) {
    JSCValue* value = jsc_value_new_string(context, json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// Waits in steps of 100 ms so that the caller notices the end of the loop instead of waiting on
// for work no loop will run. A ready result wins over both checks; with a limit of 10 s, about 100
// steps pass before the throw. get() rethrows an exception the work has stored.
template <typename T>
T wait_for(std::future<T>& future, const std::atomic<bool>& loop_ended,
           std::chrono::milliseconds limit, const char* what) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (future.wait_for(100ms) != std::future_status::ready) {
        if (loop_ended)
            throw WindowError("the window loop has ended");
        if (std::chrono::steady_clock::now() >= deadline)
            throw WindowError(std::string("no answer from the window: ") + what);
    }
    return future.get();
}

}  // namespace

// Signal handlers and completions called by GTK and WebKit on the main thread. As a friend of the
// toolkit they can reach windows_ and forget().
struct WindowCallbacks {
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* window = static_cast<GtkWebToolkit::Window*>(data);
        // These handlers carry window as their data, so they must be gone before forget() frees
        // it; a later signal from the view would otherwise use a dead record.
        g_signal_handlers_disconnect_by_data(window->content, window);
        g_signal_handlers_disconnect_by_data(window->view, window);
        GtkWebToolkit* owner = window->owner;
        owner->forget(window->id);  // frees window
        // The level is 0 when the last window goes before run() has entered the loop, and then
        // there is nothing to quit.
        if (owner->windows_.empty() && gtk_main_level() > 0)
            gtk_main_quit();
    }

    // window.close() from the page closes the window like its close button.
    static void on_view_close(WebKitWebView*, gpointer data) {
        gtk_widget_destroy(static_cast<GtkWebToolkit::Window*>(data)->widget);
    }

    // FALSE leaves the decision to WebKit, TRUE says it was made here. A clicked https link to
    // another host goes to open_elsewhere, while one to the window's own origin loads as usual. A
    // request for a new window goes out even for the same origin, and schemes other than http and
    // https stay with WebKit.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* window = static_cast<GtkWebToolkit::Window*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool web = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
        // Links the user follows leave for the browser; loads the page makes
        // itself (frames, images) stay, as nothing tells a frame's from the top's.
        bool followed = webkit_navigation_action_get_navigation_type(action) ==
                            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                        webkit_navigation_action_is_user_gesture(action);
        bool foreign = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                       (followed && origin_of(uri) != window->origin);
        if (!web || !foreign)
            return FALSE;
        webkit_policy_decision_ignore(decision);
        // An exception must not unwind into the C code that called this handler.
        try {
            window->open_elsewhere(uri);
        } catch (const std::exception&) {
            // The link simply does not open.
        }
        return TRUE;
    }

    // Checks the page's origin, reads the operation and its arguments, and leaves the call to a
    // worker thread. TRUE tells WebKit that the reply is taken care of, whether it was sent here
    // or follows later.
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
        auto* window = static_cast<GtkWebToolkit::Window*>(data);
        JSCContext* context = jsc_value_get_context(value);
        // Asked anew for each message, since the view may have moved to another page after the
        // window was made.
        const char* uri = webkit_web_view_get_uri(window->view);
        if (!uri || origin_of(uri) != window->origin) {
            answer_script(reply, context,
                          error_json("This page may not use the program's bridge."));
            return TRUE;
        }
        std::string operation, args;
        try {
            gchar* text = jsc_value_to_string(value);
            auto message = nlohmann::json::parse(text ? text : "");
            g_free(text);
            // at() throws for a missing key and get() for a value that is no string; both end as
            // an error answer. The arguments travel on as JSON text, the form invoke() takes.
            operation = message.at("operation").get<std::string>();
            args = message.at("args").dump();
        } catch (const std::exception& error) {
            answer_script(reply, context, error_json(error.what()));
            return TRUE;
        }
        // The handler returns before the answer exists, so reply and context need references of
        // their own until it is sent.
        webkit_script_message_reply_ref(reply);
        g_object_ref(context);
        // Must run exactly once for a call, because it gives back the two references: from the
        // worker, or from the catch below when no thread could be started. Posting keeps the
        // WebKit objects on the main thread.
        auto finish = [reply, context](std::string json) {
            post_to_main([reply, context, json = std::move(json)] {
                answer_script(reply, context, json);
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            });
        };
        // Each call on a thread of its own: the login waits minutes, an update
        // downloads, and neither may hold up the window or other calls.
        try {
            // The thread gets copies and does not touch window, which may be closed while the call
            // runs. The bridge itself is only pointed to and has to outlive the thread.
            std::thread([bridge = window->bridge, operation, args, finish] {
                std::string result;
                // An exception leaving the thread would terminate the program, so it becomes the
                // answer instead.
                try {
                    result = bridge->invoke(operation, args);
                } catch (const std::exception& error) {
                    result = error_json(error.what());
                }
                finish(std::move(result));
            }).detach();
        } catch (const std::exception& error) {
            finish(error_json(error.what()));
        }
        return TRUE;
    }

    // Completes the request started by cookies(). The data is the promise released there; it is
    // owned again here, so that each return frees it.
    static void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::promise<std::vector<CookieEntry>>> done(
            static_cast<std::promise<std::vector<CookieEntry>>*>(data));
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                   result, &error);
        if (error) {
            done->set_exception(std::make_exception_ptr(WindowError(error->message)));
            g_error_free(error);
            return;
        }
        std::vector<CookieEntry> cookies;
        for (GList* item = list; item; item = item->next) {
            auto* cookie = static_cast<SoupCookie*>(item->data);
            const char* domain = soup_cookie_get_domain(cookie);
            cookies.emplace_back(Cookie{soup_cookie_get_name(cookie), soup_cookie_get_value(cookie),
                                        domain ? domain : ""});
        }
        // The finish call hands over the list together with its cookies, so both are freed here.
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        done->set_value(std::move(cookies));
    }

    // Fulfils the promise from choose_folder(). Any response but accept gives an empty optional,
    // and so does a choice without a local file name. The dialog's reference, held since its
    // creation, is dropped last.
    static void on_folder_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
        std::unique_ptr<std::promise<std::optional<std::string>>> done(
            static_cast<std::promise<std::optional<std::string>>*>(data));
        std::optional<std::string> folder;
        if (response == GTK_RESPONSE_ACCEPT) {
            gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            if (name)
                folder = name;
            g_free(name);
        }
        done->set_value(std::move(folder));
        g_object_unref(dialog);
    }
};

// Whichever thread constructs the toolkit counts as the main thread from then on.
GtkWebToolkit::GtkWebToolkit() : main_thread_(std::this_thread::get_id()) {}

GtkWebToolkit::~GtkWebToolkit() {
    for (auto& [id, window] : windows_)
        g_signal_handlers_disconnect_by_data(window->widget, window.get());
}

// Runs work on the main thread and hands back its result or its exception. A caller already there
// must not wait, since it would block the loop that has to run the work. The promise is shared, so
// it still exists if the work finishes after the caller has given up.
template <typename Result, typename Work>
Result GtkWebToolkit::on_main(Work&& work) {
    if (std::this_thread::get_id() == main_thread_)
        return work();
    if (loop_ended_)
        throw WindowError("the window loop has ended");
    auto done = std::make_shared<std::promise<Result>>();
    auto future = done->get_future();
    post_to_main([done, work = std::forward<Work>(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                done->set_value();
            } else {
                done->set_value(work());
            }
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    return wait_for(future, loop_ended_, std::chrono::hours(24), "main loop");
}

// For the main thread only, like the map it reads. The id of a window closed in the meantime
// throws.
GtkWebToolkit::Window& GtkWebToolkit::find(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        throw WindowError("no such window");
    return *it->second;
}

void GtkWebToolkit::forget(WindowId id) {
    windows_.erase(id);
}

// Builds from the inside out: the view takes its content manager at construction, and the toplevel
// window takes the view. On the main thread this works before run(); from another thread it waits
// until a loop takes the work.
WindowId GtkWebToolkit::create_window(const WindowOptions& options) {
    return on_main<WindowId>([this, &options] {
        // A window made on the main thread after the loop has ended is for a
        // next run(); calls from other threads may wait for that loop again.
        loop_ended_ = false;
        auto window = std::make_unique<Window>();
        window->owner = this;
        window->id = next_id_++;
        window->bridge = options.bridge;
        window->origin = origin_of(options.url);
        window->open_elsewhere = options.open_elsewhere;

        window->content = webkit_user_content_manager_new();
        if (options.bridge) {
            webkit_user_content_manager_register_script_message_handler_with_reply(
                window->content, BRIDGE_CHANNEL, BRIDGE_WORLD);
            // The part after "::" must equal BRIDGE_CHANNEL, or messages on the channel find no
            // handler.
            g_signal_connect(window->content, "script-message-with-reply-received::fotowell",
                             G_CALLBACK(WindowCallbacks::on_script_message), window.get());
            // The relay runs in the script world where the channel is registered, the page script
            // in the page's own world. Both go in at document start, ahead of the page's scripts,
            // and into the top frame only, so embedded frames do not get them.
            std::string relay = bridge_relay_script();
            std::string page = bridge_page_script(options.bridge->operations());
            WebKitUserScript* scripts[] = {
                webkit_user_script_new_for_world(
                    relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr),
                webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr),
            };
            for (WebKitUserScript* script : scripts) {
                webkit_user_content_manager_add_script(window->content, script);
                webkit_user_script_unref(script);
            }
        }
        // An ephemeral context keeps cookies and storage in memory, apart from the default context
        // that the other windows share.
        WebKitWebContext* context =
            options.isolated_session ? webkit_web_context_new_ephemeral() : nullptr;
        // Without a context the property name is a null pointer, which ends the argument list
        // early, and the view takes the default context.
        window->view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", window->content,
                         context ? "web-context" : nullptr, context, nullptr));
        g_object_unref(window->content);  // the view holds it
        if (context)
            g_object_unref(context);
        g_signal_connect(window->view, "close", G_CALLBACK(WindowCallbacks::on_view_close),
                         window.get());
        // on_decide_policy calls open_elsewhere without testing it, so it is connected only when
        // one is given.
        if (options.open_elsewhere)
            g_signal_connect(window->view, "decide-policy",
                             G_CALLBACK(WindowCallbacks::on_decide_policy), window.get());

        window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* gtk_window = GTK_WINDOW(window->widget);
        gtk_window_set_title(gtk_window, options.title.c_str());
        gtk_window_set_default_size(gtk_window, options.width, options.height);
        gtk_window_set_resizable(gtk_window, options.resizable);
        // A bound left out counts as 0: a minimum width of 800 alone gives 800 by 0, which leaves
        // the height free.
        if (options.min_width || options.min_height) {
            GdkGeometry hints{};
            hints.min_width = options.min_width.value_or(0);
            hints.min_height = options.min_height.value_or(0);
            gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));
        g_signal_connect(window->widget, "destroy", G_CALLBACK(WindowCallbacks::on_destroy),
                         window.get());

        // Given html is shown with options.url as its address, so the origin check in
        // on_script_message sees the same origin as for a loaded page.
        if (options.html)
            webkit_web_view_load_alternate_html(window->view, options.html->c_str(),
                                                options.url.c_str(), options.url.c_str());
        else
            webkit_web_view_load_uri(window->view, options.url.c_str());
        gtk_widget_show_all(window->widget);

        // Read before the move, which leaves window null.
        WindowId id = window->id;
        windows_.emplace(id, std::move(window));
        return id;
    });
}

// Blocks until on_destroy quits the loop after the last window, or returns at once when there is
// none. Setting the flag then releases waiting threads within about 100 ms and makes on_main
// refuse new calls from them.
void GtkWebToolkit::run() {
    if (!windows_.empty())
        gtk_main();
    loop_ended_ = true;
}

// The ids are a copy in ascending order, which is the order of creation, so a caller may close
// windows while going over them.
std::vector<WindowId> GtkWebToolkit::windows() {
    return on_main<std::vector<WindowId>>([this] {
        std::vector<WindowId> ids;
        for (const auto& [id, window] : windows_)
            ids.push_back(id);
        return ids;
    });
}

// Destroying the widget emits its destroy signal at once, so on_destroy has already forgotten the
// window when this returns.
void GtkWebToolkit::close_window(WindowId id) {
    on_main<void>([this, id] { gtk_widget_destroy(find(id).widget); });
}

// Waits twice: in on_main until the request is started, then for the answer from on_cookies. Call
// it from a thread other than the main one, where the second wait would block the loop that
// delivers the answer.
std::vector<CookieEntry> GtkWebToolkit::cookies(WindowId id) {
    auto* done = new std::promise<std::vector<CookieEntry>>();
    auto future = done->get_future();
    on_main<void>([this, id, done] {
        // Frees the promise if find() throws; release() passes it to on_cookies once the request
        // is made.
        std::unique_ptr<std::promise<std::vector<CookieEntry>>> owned(done);
        WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(find(id).view);
        webkit_cookie_manager_get_all_cookies(webkit_website_data_manager_get_cookie_manager(data),
                                              nullptr, WindowCallbacks::on_cookies,
                                              owned.release());
    });
    return wait_for(future, loop_ended_, COOKIE_WAIT, "cookies");
}

// Waits in the same two steps as cookies() and needs the same kind of thread, but allows a day,
// since the user decides when to answer.
std::optional<std::string> GtkWebToolkit::choose_folder(WindowId parent) {
    auto* done = new std::promise<std::optional<std::string>>();
    auto future = done->get_future();
    on_main<void>([this, parent, done] {
        std::unique_ptr<std::promise<std::optional<std::string>>> owned(done);
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            "Select Folder", GTK_WINDOW(find(parent).widget), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
            "_Select", "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        // From here on_folder_chosen owns the promise.
        g_signal_connect(dialog, "response", G_CALLBACK(WindowCallbacks::on_folder_chosen),
                         owned.release());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return wait_for(future, loop_ended_, std::chrono::hours(24), "folder dialog");
}

}  // namespace fotowell::desktop
