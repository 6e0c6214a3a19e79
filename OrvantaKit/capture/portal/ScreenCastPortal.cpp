/*
 * Drives the desktop portal's ScreenCast interface over the session bus with blocking GDBus calls.
 * ScreenCastPortal::chooseWindow runs CreateSession, SelectSources and Start in order. Each of
 * these goes through a ResponseWait, which subscribes to the request's Response signal on a
 * private main context before the call is sent. chooseWindow then opens the PipeWire remote and
 * hands the node, descriptor and restore token to a ScreenCastSession. The session holds its own
 * reference to the bus connection and can start a ClosedWatch thread that runs a main loop of its
 * own for the Session.Closed signal. windowSharingProblem reads interface properties, and
 * windowNames reads GNOME's stored restore data from the permission store.
 */
#include "OrvantaKit/capture/portal/ScreenCastPortal.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace orvanta::portal {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenCastInterface = "org.freedesktop.portal.ScreenCast";
// Used three ways: as the bit tested in the AvailableSourceTypes mask, as the value of the types
// option of SelectSources, and as the source type looked for in GNOME's restore data.
constexpr std::uint32_t windowSourceType = 2;
constexpr std::uint32_t hiddenCursor = 1;
constexpr std::uint32_t persistUntilRevoked = 2;
// Restore tokens and persistence came with this version.
constexpr std::uint32_t requiredVersion = 4;
// Limit for each plain bus call and for the answers to CreateSession and SelectSources; Start
// waits with dialogTimeoutMs instead.
constexpr int callTimeoutMs = 30'000;
// The user answers the dialog in their own time.
constexpr int dialogTimeoutMs = 30 * 60'000;

// Returns the error's message and frees the error, so a caller can build its message and drop the
// GError in one expression; a null error gives "unknown error".
std::string takeError(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Waits on a private main context for the Response signal of one portal request,
// subscribed before the request is made so that a quick answer is not missed.
class ResponseWait {
  public:
    // The context is pushed as the thread default before subscribing, because GDBus delivers a
    // subscription's signals on the context that was the thread default when it was made; matching
    // on requestPath admits only this request's Response.
    ResponseWait(GDBusConnection* connection, const std::string& requestPath)
        : connection_(connection), context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        subscription_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "org.freedesktop.portal.Request", "Response", requestPath.c_str(),
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &ResponseWait::received, this, nullptr);
    }
    // Undoes the constructor in reverse. The subscription goes first, so no callback can reach
    // this object once it is gone; then the context is popped and released, and the results
    // reference taken in received is dropped.
    ~ResponseWait() {
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        if (results_)
            g_variant_unref(results_);
    }

    // The response code (0 success, 1 cancelled, 2 other) and results; throws on time-out.
    std::pair<std::uint32_t, GVariant*> await(int timeoutMs, const std::string& step) {
        // A timer on the private context sets timedOut_, and each iteration blocks until the
        // Response handler or the timer has run. The returned results stay owned by this object,
        // so a caller that keeps them must take its own reference.
        GSource* timer = g_timeout_source_new(guint(timeoutMs));
        g_source_set_callback(
            timer,
            [](gpointer data) {
                static_cast<ResponseWait*>(data)->timedOut_ = true;
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(timer, context_);
        while (!answered_ && !timedOut_)
            g_main_context_iteration(context_, TRUE);
        // The timer is destroyed whether or not it fired, so it cannot fire later on a context
        // that is about to be released.
        g_source_destroy(timer);
        g_source_unref(timer);
        if (!answered_)
            throw std::runtime_error("The desktop did not answer the request to " + step + ".");
        return {code_, results_};
    }

  private:
    // Takes only the first well-formed Response and ignores any later or mistyped one. The @a{sv}
    // form gives results_ its own reference, which the destructor releases.
    static void received(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
        auto* self = static_cast<ResponseWait*>(data);
        if (self->answered_ || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            return;
        g_variant_get(parameters, "(u@a{sv})", &self->code_, &self->results_);
        self->answered_ = true;
    }

    GDBusConnection* connection_;
    GMainContext* context_;
    guint subscription_ = 0;
    bool answered_ = false;
    bool timedOut_ = false;
    std::uint32_t code_ = 2;
    GVariant* results_ = nullptr;
};

} // namespace

// Runs a thread with its own main context and loop, on which the Session.Closed subscription
// lives; onClosed is shared between that thread and whoever destroys the watch, hence the mutex.
struct ScreenCastSession::ClosedWatch {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::mutex mutex; // guards onClosed
    std::function<void()> onClosed;
    std::thread thread;

    // Clearing onClosed under the lock first means a Closed signal handled from now on finds
    // nothing to call. Quitting the loop lets the thread unsubscribe and end, and join also waits
    // for a callback that is already running.
    ~ClosedWatch() {
        {
            std::lock_guard lock(mutex);
            onClosed = nullptr;
        }
        g_main_loop_quit(loop);
        if (thread.joinable())
            thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // The callback is moved out under the lock, so it runs at most once, and it is called after
    // the lock is released so the mutex is not held while it runs.
    static void closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant*, gpointer data) {
        auto* self = static_cast<ClosedWatch*>(data);
        std::function<void()> callback;
        {
            std::lock_guard lock(self->mutex);
            callback = std::exchange(self->onClosed, nullptr);
        }
        if (callback)
            callback();
    }
};

// close() comes first: it stops the watch and ends the portal session while the connection is
// still referenced.
ScreenCastSession::~ScreenCastSession() {
    close();
    if (pipeWireFd_ >= 0)
        ::close(pipeWireFd_);
    if (connection_)
        g_object_unref(connection_);
}

// Leaves -1 behind, so the destructor no longer closes a descriptor the caller now owns; a second
// call returns -1.
int ScreenCastSession::takePipeWireFd() {
    return std::exchange(pipeWireFd_, -1);
}

// A watch that is already running is replaced: the new one is assigned over it, and the old one's
// destructor stops and joins its thread.
void ScreenCastSession::watchClosed(std::function<void()> onClosed) {
    closedWatch_ = std::make_unique<ClosedWatch>();
    closedWatch_->onClosed = std::move(onClosed);
    ClosedWatch* watch = closedWatch_.get();
    // Subscribed on the watch's own thread, so the signal is delivered there.
    std::mutex readyMutex;
    std::condition_variable readyChanged;
    bool ready = false;
    // The captured flag, mutex and condition variable live on this caller's stack, so this
    // function must not return before the thread has signalled.
    watch->thread = std::thread([this, watch, &readyMutex, &readyChanged, &ready] {
        pthread_setname_np(pthread_self(), "OrvantaPortal");
        g_main_context_push_thread_default(watch->context);
        guint subscription = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "org.freedesktop.portal.Session", "Closed", handle_.c_str(),
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &ClosedWatch::closed, watch, nullptr);
        {
            std::lock_guard lock(readyMutex);
            ready = true;
            readyChanged.notify_all();
        }
        // Blocks until the watch's destructor quits the loop; only then does the thread
        // unsubscribe and pop its context.
        g_main_loop_run(watch->loop);
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
        g_main_context_pop_thread_default(watch->context);
    });
    // Waiting here means the subscription exists when watchClosed returns, so a Closed signal sent
    // afterwards is delivered.
    std::unique_lock lock(readyMutex);
    readyChanged.wait(lock, [&] { return ready; });
}

// The watch is reset before Close is called, so a Closed signal that follows this very call is not
// reported to onClosed. Errors of the Close call are ignored, and clearing handle_ turns later
// calls, the destructor's included, into no-ops.
void ScreenCastSession::close() {
    closedWatch_.reset();
    if (!connection_ || handle_.empty())
        return;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, portalName, handle_.c_str(), "org.freedesktop.portal.Session", "Close",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    handle_.clear();
}

ScreenCastPortal::ScreenCastPortal() {
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_)
        throw std::runtime_error("There is no desktop session bus: " + takeError(error));
    // Request objects live under the caller's unique name, ':' dropped and '.' as '_'.
    std::string sender = g_dbus_connection_get_unique_name(connection_) + 1;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    senderPath_ = std::string(portalPath) + "/request/" + sender + "/";
}

ScreenCastPortal::~ScreenCastPortal() {
    if (connection_)
        g_object_unref(connection_);
}

std::optional<std::string> ScreenCastPortal::windowSharingProblem() {
    // Reads one property through org.freedesktop.DBus.Properties.Get. Any failure of the call
    // gives null; a non-null result is a reference the caller releases.
    auto property = [&](const char* name) -> GVariant* {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", screenCastInterface, name), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
        if (!reply)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    };
    GVariant* version = property("version");
    // A missing or non-uint32 version counts as no portal at all. Otherwise the version must reach
    // requiredVersion and the source mask must contain the window bit.
    if (!version || !g_variant_is_of_type(version, G_VARIANT_TYPE_UINT32)) {
        if (version)
            g_variant_unref(version);
        return "This desktop has no screen-sharing portal.";
    }
    const std::uint32_t number = g_variant_get_uint32(version);
    g_variant_unref(version);
    if (number < requiredVersion)
        return "This desktop's screen-sharing portal is too old to remember a shared window.";
    // Example: a mask of 3 gives 3 & 2 = 2, so windows can be shared; a mask of 1 gives 0 and the
    // whole-screens message.
    GVariant* types = property("AvailableSourceTypes");
    const bool windows = types && g_variant_is_of_type(types, G_VARIANT_TYPE_UINT32) &&
                         (g_variant_get_uint32(types) & windowSourceType);
    if (types)
        g_variant_unref(types);
    if (!windows)
        return "This desktop's screen-sharing portal shares whole screens only, not one window.";
    return std::nullopt;
}

std::unique_ptr<ScreenCastSession>
ScreenCastPortal::chooseWindow(const std::optional<std::string>& restoreToken) {
    auto nextToken = [&] {
        // Example: process 4321 on its third token gives "orvanta4321_3". The counter belongs to
        // the portal object, so tokens stay distinct across every chooseWindow call of one
        // ScreenCastPortal.
        return "orvanta" + std::to_string(::getpid()) + "_" + std::to_string(++tokenCounter_);
    };
    // Calls `method` with a fresh handle token in its options and waits for the answer.
    auto request = [&](const char* method, GVariant* leadingArguments, GVariantBuilder* options,
                       int timeoutMs, const std::string& step) {
        const std::string token = nextToken();
        g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        // The wait is created, and so subscribed, before the method is called, so a Response sent
        // straight after the call returns is still caught. Its path is predicted from senderPath_
        // and the token, and the reply's object path is dropped.
        ResponseWait wait(connection_, senderPath_ + token);
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_TUPLE);
        // The leading arguments arrive as one tuple whose members are copied in ahead of the
        // options, giving (o a{sv}) for SelectSources, for example. The tuple's reference is
        // released here, so callers hand theirs over.
        if (leadingArguments) {
            GVariantIter iter;
            g_variant_iter_init(&iter, leadingArguments);
            while (GVariant* child = g_variant_iter_next_value(&iter)) {
                g_variant_builder_add_value(&arguments, child);
                g_variant_unref(child);
            }
            g_variant_unref(leadingArguments);
        }
        // Ending the builder leaves it spent, which is why each step below initialises options
        // again before use.
        g_variant_builder_add_value(&arguments, g_variant_builder_end(options));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, portalName, portalPath, screenCastInterface, method,
            g_variant_builder_end(&arguments), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
            callTimeoutMs, nullptr, &error);
        if (!reply)
            throw std::runtime_error("The desktop refused to " + step + ": " + takeError(error));
        g_variant_unref(reply);
        // Code 1 becomes ChoiceCancelled and any other non-zero code a runtime_error naming the
        // step. On 0 an extra reference is taken, because the results held by wait are released
        // when it goes out of scope.
        auto [code, results] = wait.await(timeoutMs, step);
        if (code == 1)
            throw ChoiceCancelled("The window choice was cancelled.");
        if (code != 0)
            throw std::runtime_error("The desktop could not " + step + ".");
        return g_variant_ref(results);
    };

    // From here on, a throw destroys session, and its destructor closes whatever portal session
    // has been opened.
    auto session = std::unique_ptr<ScreenCastSession>(new ScreenCastSession);
    session->connection_ = G_DBUS_CONNECTION(g_object_ref(connection_));

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(nextToken().c_str()));
    GVariant* created =
        request("CreateSession", nullptr, &options, callTimeoutMs, "open a screen-sharing session");
    const gchar* handle = nullptr;
    // The handle is a borrowed string inside created, so it is copied into handle_ before created
    // is released.
    if (g_variant_lookup(created, "session_handle", "&s", &handle))
        session->handle_ = handle;
    g_variant_unref(created);
    if (session->handle_.empty())
        throw std::runtime_error("The desktop opened no screen-sharing session.");

    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(windowSourceType));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(hiddenCursor));
    g_variant_builder_add(&options, "{sv}", "persist_mode",
                          g_variant_new_uint32(persistUntilRevoked));
    // An empty token is treated like none, so the desktop shows its dialog.
    if (restoreToken && !restoreToken->empty())
        g_variant_builder_add(&options, "{sv}", "restore_token",
                              g_variant_new_string(restoreToken->c_str()));
    g_variant_unref(request("SelectSources", g_variant_new("(o)", session->handle_.c_str()),
                            &options, callTimeoutMs, "offer a window for sharing"));

    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // Start is the step that may show the dialog, so it alone waits up to dialogTimeoutMs; the
    // empty string is the parent window argument.
    GVariant* started = request("Start", g_variant_new("(os)", session->handle_.c_str(), ""),
                                &options, dialogTimeoutMs, "share a window");
    GVariant* streams = g_variant_lookup_value(started, "streams", G_VARIANT_TYPE("a(ua{sv})"));
    bool hasStream = false;
    if (streams) {
        // Some desktops list a stream twice; the last one is the live one.
        GVariantIter iter;
        g_variant_iter_init(&iter, streams);
        std::uint32_t node = 0;
        GVariant* properties = nullptr;
        // Each pass overwrites nodeID_, so after the loop it holds the last stream's node; the
        // per-stream properties are not used.
        while (g_variant_iter_next(&iter, "(u@a{sv})", &node, &properties)) {
            session->nodeID_ = node;
            hasStream = true;
            g_variant_unref(properties);
        }
        g_variant_unref(streams);
    }
    const gchar* token = nullptr;
    // Only a non-empty restore token is kept; otherwise restoreToken_ stays empty.
    if (g_variant_lookup(started, "restore_token", "&s", &token) && *token)
        session->restoreToken_ = token;
    g_variant_unref(started);
    if (!hasStream)
        throw std::runtime_error("The desktop shared no window.");

    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // OpenPipeWireRemote answers directly rather than through a Request: the reply's handle is an
    // index into the returned descriptor list.
    GVariant* remote = g_dbus_connection_call_with_unix_fd_list_sync(
        connection_, portalName, portalPath, screenCastInterface, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session->handle_.c_str(), &options), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &fds, nullptr, &error);
    if (!remote)
        throw std::runtime_error("The desktop gave no way to the shared window's pictures: " +
                                 takeError(error));
    gint32 index = -1;
    g_variant_get(remote, "(h)", &index);
    g_variant_unref(remote);
    // g_unix_fd_list_get returns a duplicate, so the descriptor outlives the list released below.
    // A missing list or a bad index leaves -1, and the method throws.
    session->pipeWireFd_ = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds)
        g_object_unref(fds);
    if (session->pipeWireFd_ < 0)
        throw std::runtime_error("The desktop gave no way to the shared window's pictures: " +
                                 takeError(error));
    return session;
}

// Looks up the restore token as an entry of the permission store's screencast table, ignoring the
// permissions dictionary. A failed call, or any layout other than GNOME's version 1, leaves both
// names empty.
ScreenCastPortal::WindowNames ScreenCastPortal::windowNames(const std::string& restoreToken) {
    WindowNames names;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.impl.portal.PermissionStore",
        "/org/freedesktop/impl/portal/PermissionStore",
        "org.freedesktop.impl.portal.PermissionStore", "Lookup",
        g_variant_new("(ss)", "screencast", restoreToken.c_str()), G_VARIANT_TYPE("(a{sas}v)"),
        G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
    if (!reply)
        return names;
    GVariant* data = nullptr;
    g_variant_get(reply, "(@a{sas}v)", nullptr, &data);
    g_variant_unref(reply);
    // GNOME's private layout, version 1: ("GNOME", 1, <(created, last used, [(id, source
    // type, <(application ID, title)>)])>). Anything else tells nothing.
    const gchar* desktop = nullptr;
    std::uint32_t version = 0;
    GVariant* restoreData = nullptr;
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(suv)"))) {
        g_variant_get(data, "(&suv)", &desktop, &version, &restoreData);
        if (std::string(desktop) == "GNOME" && version == 1 &&
            g_variant_is_of_type(restoreData, G_VARIANT_TYPE("(xxa(uuv))"))) {
            GVariant* sources = g_variant_get_child_value(restoreData, 2);
            GVariantIter iter;
            g_variant_iter_init(&iter, sources);
            std::uint32_t id = 0, type = 0;
            GVariant* source = nullptr;
            // Stops at the first window source with an (ss) payload; every other source is
            // released and skipped. The title is set even when it is empty, while an empty
            // application ID is left unset.
            while (!names.title && g_variant_iter_next(&iter, "(uuv)", &id, &type, &source)) {
                if (type == windowSourceType &&
                    g_variant_is_of_type(source, G_VARIANT_TYPE("(ss)"))) {
                    const gchar* applicationID = nullptr;
                    const gchar* title = nullptr;
                    g_variant_get(source, "(&s&s)", &applicationID, &title);
                    if (*applicationID)
                        names.applicationID = applicationID;
                    names.title = title;
                }
                g_variant_unref(source);
            }
            g_variant_unref(sources);
        }
        if (restoreData)
            g_variant_unref(restoreData);
    }
    if (data)
        g_variant_unref(data);
    return names;
}

} // namespace orvanta::portal
