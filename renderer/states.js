// Connection states as the native side names them, and how the pages show them.
(function () {
    "use strict";

    const labels = {
        online: "En ligne",
        offline: "Hors ligne",
        error: "Erreur",
    };

    // Applies a state to an element that holds a .state-dot and a .state-label.
    function applyState(element, state) {
        const known = Object.prototype.hasOwnProperty.call(labels, state);
        element.classList.remove("state-online", "state-offline", "state-error", "state-unknown");
        element.classList.add(known ? "state-" + state : "state-unknown");
        const label = element.querySelector(".state-label");
        if (label) {
            label.textContent = known ? labels[state] : "État inconnu";
        }
    }

    window.vyrStates = Object.freeze({ applyState: applyState });
})();
