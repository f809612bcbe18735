#include "web/TypedKeys.h"

#include <optional>
#include <string>

namespace vyr::web {

namespace {

using nlohmann::json;

// The keyval of a key as the page named it; Shift+Tab comes with an unidentified key and Tab's code.
std::optional<guint> keyvalFor(const std::string& key, const std::string& code, bool shift) {
    if (code == "Tab")
        return shift ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
    static const std::pair<const char*, guint> named[] = {
        {"Enter", GDK_KEY_Return},  {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete},
        {"Escape", GDK_KEY_Escape}, {"ArrowLeft", GDK_KEY_Left},      {"ArrowRight", GDK_KEY_Right},
        {"ArrowUp", GDK_KEY_Up},    {"ArrowDown", GDK_KEY_Down},      {"Home", GDK_KEY_Home},
        {"End", GDK_KEY_End},
    };
    for (const auto& [name, keyval] : named)
        if (key == name)
            return keyval;
    // A printable key is named by the one character it types.
    if (key.empty() || !g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr) ||
        g_utf8_strlen(key.data(), static_cast<gssize>(key.size())) != 1)
        return std::nullopt;
    return gdk_unicode_to_keyval(g_utf8_get_char(key.data()));
}

KeyEvent keyEvent(GdkEventType type, guint keyval, GdkModifierType state) {
    KeyEvent event(gdk_event_new(type));
    GdkDisplay* display = gdk_display_get_default();
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries, &count) &&
        count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
        event->key.group = static_cast<guint8>(entries[0].group);
    }
    g_free(entries);
    gdk_event_set_device(event.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    return event;
}

bool flag(const json& key, const char* name) {
    auto found = key.find(name);
    return found != key.end() && found->is_boolean() && found->get<bool>();
}

std::string field(const json& key, const char* name) {
    auto found = key.find(name);
    return found != key.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::vector<KeyEvent> keyEventsFor(const json& keys) {
    std::vector<KeyEvent> events;
    if (!keys.is_array())
        return events;
    for (const json& key : keys) {
        if (!key.is_object())
            continue;
        const bool shift = flag(key, "shiftKey");
        auto keyval = keyvalFor(field(key, "key"), field(key, "code"), shift);
        if (!keyval)
            continue;
        auto state =
            GdkModifierType((shift ? GDK_SHIFT_MASK : 0) | (flag(key, "ctrlKey") ? GDK_CONTROL_MASK : 0) |
                            (flag(key, "altKey") ? GDK_MOD1_MASK : 0));
        events.push_back(keyEvent(GDK_KEY_PRESS, *keyval, state));
        events.push_back(keyEvent(GDK_KEY_RELEASE, *keyval, state));
    }
    return events;
}

void sendEndOfKeys(GtkWidget* webView) {
    GdkWindow* surface = gtk_widget_get_window(webView);
    if (!surface)
        return;
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        KeyEvent event(gdk_event_new(type));
        event->key.window = GDK_WINDOW(g_object_ref(surface));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = kEndOfKeysKeyval;
        gdk_event_set_device(event.get(), gdk_seat_get_keyboard(
                                              gdk_display_get_default_seat(gdk_window_get_display(surface))));
        // Handed to the view itself: the sheet's modal grab would send it to the sheet.
        gtk_widget_event(webView, event.get());
    }
}

} // namespace vyr::web
