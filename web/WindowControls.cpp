/*
 * Turns a desktop button layout string into ordered button lists for the two window edges. The
 * string is split at its first colon, and each half is cut at commas, trimmed and matched against
 * the known names. Duplicates are dropped first within a side, then across sides, with the start
 * side winning. For "menu:minimize,maximize,close" without maximizing, start is empty and end
 * holds minimize, then close.
 */
#include "web/WindowControls.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vyr::web {

namespace {

// Matching is exact and case-sensitive, so "Close" yields nullopt.
std::optional<WindowButton> buttonNamed(std::string_view name) {
    if (name == "minimize")
        return WindowButton::minimize;
    if (name == "maximize")
        return WindowButton::maximize;
    if (name == "close")
        return WindowButton::close;
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<WindowButton> sideButtons(std::string_view side, bool canMaximize) {
    std::vector<WindowButton> buttons;
    while (!side.empty()) {
        const auto comma = side.find(',');
        const auto name = trimmed(side.substr(0, comma));
        // Without a comma the rest becomes empty, which ends the loop; otherwise each pass removes
        // at least the comma.
        side = comma == std::string_view::npos ? std::string_view() : side.substr(comma + 1);
        const auto button = buttonNamed(name);
        if (!button || (*button == WindowButton::maximize && !canMaximize))
            continue;
        if (std::find(buttons.begin(), buttons.end(), *button) == buttons.end())
            buttons.push_back(*button);
    }
    return buttons;
}

bool holdsClose(const std::vector<WindowButton>& buttons) {
    return std::find(buttons.begin(), buttons.end(), WindowButton::close) != buttons.end();
}

} // namespace

ButtonLayout buttonLayout(std::string_view decorationLayout, bool canMaximize) {
    // Only the first colon splits; a later one stays inside a name, which then matches nothing.
    const auto colon = decorationLayout.find(':');
    ButtonLayout layout;
    if (colon == std::string_view::npos) {
        // No colon: everything named stands at the left edge.
        layout.start = sideButtons(decorationLayout, canMaximize);
    } else {
        layout.start = sideButtons(decorationLayout.substr(0, colon), canMaximize);
        layout.end = sideButtons(decorationLayout.substr(colon + 1), canMaximize);
    }
    // A button named on both sides stays where it was named first.
    std::erase_if(layout.end, [&](WindowButton button) {
        return std::find(layout.start.begin(), layout.start.end(), button) != layout.start.end();
    });
    // Stays false when neither side has a close button.
    layout.menuAtStart = holdsClose(layout.start);
    return layout;
}

} // namespace vyr::web
