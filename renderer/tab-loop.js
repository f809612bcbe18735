// Tab goes round a sheet's fields and buttons: past the last one the web view would hand the
// focus to the window around it, where nothing shows it. The key is told by its code: Shift+Tab
// comes as GTK's "left tab", whose key the web view leaves "Unidentified".
window.vyrTabLoop = function (container) {
    "use strict";
    document.addEventListener("keydown", (event) => {
        if (event.code !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) {
            return;
        }
        const stops = Array.from(container.querySelectorAll("input, button")).filter(
            (stop) => !stop.disabled && !stop.hidden
        );
        if (stops.length === 0) {
            return;
        }
        const [first, last] = [stops[0], stops[stops.length - 1]];
        if (document.activeElement === (event.shiftKey ? first : last)) {
            event.preventDefault();
            (event.shiftKey ? last : first).focus();
        }
    });
};
