#pragma once

// A Secret Service that holds its bus name and never answers, as a hung keyring daemon does:
// every call to it is counted and kept without a reply. It runs on a thread of its own with its
// own connection to the session bus, so that it goes on counting while the test's thread waits.
// Owning "org.freedesktop.secrets" needs a bus where no real keyring holds it (dbus-run-session).

#include "platform/glib/GRef.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace vyr::testing {

class StalledSecretService {
  public:
    StalledSecretService()
        : context(adoptGRef(g_main_context_new())), loop(adoptGRef(g_main_loop_new(context.get(), FALSE))) {
        std::promise<bool> ready;
        auto owned = ready.get_future();
        thread = std::thread([this, &ready] { serve(ready); });
        ownsName = owned.get();
    }
    ~StalledSecretService() {
        g_main_context_invoke(
            context.get(),
            [](gpointer data) -> gboolean {
                auto* self = static_cast<StalledSecretService*>(data);
                self->kept.clear();
                g_main_loop_quit(self->loop.get());
                return G_SOURCE_REMOVE;
            },
            this);
        thread.join();
    }
    StalledSecretService(const StalledSecretService&) = delete;
    StalledSecretService& operator=(const StalledSecretService&) = delete;

    // Whether it got the name; a test without it would talk to some other service.
    bool owned() const { return ownsName; }
    // The sessions asked for: a client asks for one on each access to the service.
    int sessionsAsked() const { return sessions.load(); }

  private:
    static constexpr const char* kInterface = R"(
        <node>
          <interface name="org.freedesktop.Secret.Service">
            <method name="OpenSession">
              <arg name="algorithm" type="s" direction="in"/>
              <arg name="input" type="v" direction="in"/>
              <arg name="output" type="v" direction="out"/>
              <arg name="result" type="o" direction="out"/>
            </method>
            <method name="SearchItems">
              <arg name="attributes" type="a{ss}" direction="in"/>
              <arg name="unlocked" type="ao" direction="out"/>
              <arg name="locked" type="ao" direction="out"/>
            </method>
          </interface>
        </node>)";

    void serve(std::promise<bool>& ready) {
        g_main_context_push_thread_default(context.get());
        ready.set_value(start());
        g_main_loop_run(loop.get());
        connection.reset();
        g_main_context_pop_thread_default(context.get());
    }

    // Connects, exports the service object and takes the name; method calls arrive on this thread.
    bool start() {
        GErrorOut error;
        GUnique<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!address)
            return false;
        connection = adoptGRef(g_dbus_connection_new_for_address_sync(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out()));
        if (!connection)
            return false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, error.out());
        if (!node)
            return false;
        static const GDBusInterfaceVTable vtable = {&StalledSecretService::keep, nullptr, nullptr, {}};
        const guint registered =
            g_dbus_connection_register_object(connection.get(), "/org/freedesktop/secrets",
                                              node->interfaces[0], &vtable, this, nullptr, error.out());
        g_dbus_node_info_unref(node);
        if (registered == 0)
            return false;
        GVariant* reply = g_dbus_connection_call_sync(
            connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
        if (!reply)
            return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1; // primary owner
    }

    static void keep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StalledSecretService*>(data);
        if (g_strcmp0(method, "OpenSession") == 0)
            ++self->sessions;
        // Kept, never answered: the caller waits until it gives up.
        self->kept.push_back(adoptGRef(invocation));
    }

    GRef<GMainContext> context;
    GRef<GMainLoop> loop;
    GRef<GDBusConnection> connection;
    std::vector<GRef<GDBusMethodInvocation>> kept; // service thread only
    std::atomic<int> sessions{0};
    bool ownsName = false;
    std::thread thread;
};

} // namespace vyr::testing
