#pragma once

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace vyr::web {

struct GdkEventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using KeyEvent = std::unique_ptr<GdkEvent, GdkEventFree>;

// Keys a page kept for another window, as the page saw them: a list of
// {"key", "code", "shiftKey", "ctrlKey", "altKey"}. Each becomes a press and a release for no
// window in particular; a key that has no keyval here (a lone modifier, an unknown name) is left out.
std::vector<KeyEvent> keyEventsFor(const nlohmann::json& keys);

// The key a page takes as "every key typed before this one has reached you": it travels to the
// web process behind the keys the view was given before it. The page sees it as "F20" with an
// unidentified code, which no keyboard here sends.
constexpr guint kEndOfKeysKeyval = GDK_KEY_F20;
void sendEndOfKeys(GtkWidget* webView);

} // namespace vyr::web
