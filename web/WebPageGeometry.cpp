/*
 * Sizes, places and drags the page's window through the frame calls of VyrWindow. Being maximized
 * is not a stored window state here: it is worked out by comparing the frame with the screen's
 * visible frame, and toggling, resize notices and the start of a drag all rely on that test. A
 * drag is a repeating timer that polls the pointer and moves the window until the button is up.
 */
#include "web/WebPage.h"

#include <algorithm>
#include <cmath>

namespace vyr::web {

namespace {

constexpr double kMaximizedTolerance = 2;
constexpr double kSmallestFitHeight = 120;
constexpr double kHeightChangeThreshold = 0.5;
constexpr guint kDragSampleInterval = 8; // ms

// Compares sizes only, not positions, and each difference must be below 2. Against a visible frame
// of 1920 × 1080, 1919 × 1079 fills it but 1918 × 1080 does not.
bool frameFills(const Rect& frame, const Rect& visible) {
    return std::abs(frame.width - visible.width) < kMaximizedTolerance &&
           std::abs(frame.height - visible.height) < kMaximizedTolerance;
}

WebPage::PointerSample samplePointer(GtkWidget* widget) {
    WebPage::PointerSample sample;
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // The default sample reports the button as up, so without a pointer no drag begins and a
    // running one ends.
    if (!pointer)
        return sample;
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
    int x = 0;
    int y = 0;
    GdkModifierType mask{};
    gdk_window_get_device_position(root, pointer, &x, &y, &mask);
    sample.leftButtonDown = (mask & GDK_BUTTON1_MASK) != 0;
    sample.x = x;
    sample.y = y;
    return sample;
}

// Each move is computed from these starting values, not from the previous sample, so late or
// skipped samples add no drift.
struct DragStart {
    std::weak_ptr<WebPage> page;
    double originX;
    double originY;
    double mouseX;
    double mouseY;
};

} // namespace

bool WebPage::isMaximized() const {
    const auto visible = windowHolder->visibleFrame();
    return visible && frameFills(windowHolder->frame(), *visible);
}

bool WebPage::toggleMaximize() {
    const auto visible = windowHolder->visibleFrame();
    if (!visible)
        return false;
    Rect target;
    // Going back needs a frame saved by an earlier call; without one, the window takes the visible
    // frame even if it already fills it.
    if (isMaximized() && restoreFrame) {
        target = *restoreFrame;
    } else {
        restoreFrame = windowHolder->frame();
        target = *visible;
    }
    windowHolder->setFrame(target);
    // The display server applies the frame later: judge the frame that was asked for.
    return frameFills(target, *visible);
}

void WebPage::fitHeight(double height) {
    // Written as a negated >= so that NaN is refused too.
    if (kind.value() != Kind::Case::main || !(height >= kSmallestFitHeight))
        return;
    // Keeps the height asked for, not the one reached, so that windowDidChangeScreen can fit it
    // again on a screen with more room.
    desiredHeight = height;
    const Rect current = windowHolder->frame();
    double targetHeight = windowHolder->frameRectForContentRect(Rect{0, 0, current.width, height}).height;
    const auto visible = windowHolder->visibleFrame();
    if (visible)
        targetHeight = std::min(visible->height, targetHeight);
    // y grows downward here, so keeping the top edge keeps y.
    double newY = current.y;
    double newHeight = current.height;
    if (std::abs(targetHeight - current.height) > kHeightChangeThreshold)
        newHeight = targetHeight;
    if (visible) {
        // In a visible frame from y 0 to 1000, a window at y 500 growing to 700 would end at 1200,
        // so it moves up to y 300.
        if (newY < visible->y)
            newY = visible->y;
        // Then the bottom edge, which wins when the window is taller than the visible frame.
        if (newY + newHeight > visible->y + visible->height)
            newY = visible->y + visible->height - newHeight;
    }
    const Rect next{current.x, newY, current.width, std::round(newHeight)};
    if (next == windowHolder->frame())
        return;
    windowHolder->setFrame(next);
}

void WebPage::noteMaximizedChange() {
    if (kind.value() != Kind::Case::shell)
        return;
    const bool maximized = isMaximized();
    // Resizes that do not cross the limit stop here, so the page hears only of changes.
    if (maximized == lastMaximized)
        return;
    lastMaximized = maximized;
    windowHolder->showMaximized(maximized);
    emit("win:maximized", maximized);
}

void WebPage::beginDrag() {
    if (kind.isSheet())
        return;
    GtkWidget* widget = GTK_WIDGET(windowHolder->gtkWindow());
    const PointerSample start = samplePointer(widget);
    // The button may already be up by now; a monitor started then would have nothing to follow.
    if (!start.leftButtonDown || isMaximized())
        return;
    stopDrag();
    const Rect frame = windowHolder->frame();
    dragMonitor = g_timeout_add_full(
        G_PRIORITY_HIGH_IDLE, kDragSampleInterval,
        [](gpointer data) -> gboolean {
            const auto* drag = static_cast<DragStart*>(data);
            auto page = drag->page.lock();
            if (!page)
                return G_SOURCE_REMOVE;
            const PointerSample sample = samplePointer(GTK_WIDGET(page->window().gtkWindow()));
            page->handleDrag(sample, drag->originX, drag->originY, drag->mouseX, drag->mouseY);
            // handleDrag stops the monitor once the button is up, and the result returned here
            // then agrees with that.
            return page->isDragging() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new DragStart{weak_from_this(), frame.x, frame.y, start.x, start.y},
        [](gpointer data) { delete static_cast<DragStart*>(data); });
}

// With the window at x 100 and the pointer at 150 when the drag began, a sample at 180 puts the
// window at 180 + 100 - 150 = 130.
void WebPage::handleDrag(const PointerSample& sample, double originX, double originY, double mouseX,
                         double mouseY) {
    if (!sample.leftButtonDown) {
        stopDrag();
        return;
    }
    // The window keeps the offset to the pointer that it had when the drag began.
    windowHolder->setFrameOrigin(sample.x + originX - mouseX, sample.y + originY - mouseY);
}

void WebPage::stopDrag() {
    if (dragMonitor == 0)
        return;
    // The id is zeroed as the source is removed, so repeated calls, as from detach() and then the
    // destructor, do nothing more.
    g_source_remove(std::exchange(dragMonitor, 0));
}

} // namespace vyr::web
