// Pass-phrase sheet of export and import: title, explanation and minimum length come from
// "passphrase:init"; the export also asks for the phrase a second time.
(function () {
    "use strict";

    const form = document.getElementById("form");
    const passphrase = document.getElementById("passphrase");
    const confirmation = document.getElementById("confirmation");
    const hint = document.getElementById("hint");
    let minLength = 8;
    let confirm = false;
    let done = false;

    vyrIcons.fillIcons(document);

    // Counts what the user sees as characters, not UTF-16 units.
    function length(text) {
        if (typeof Intl === "object" && Intl.Segmenter) {
            return Array.from(new Intl.Segmenter("fr", { granularity: "grapheme" }).segment(text)).length;
        }
        return Array.from(text).length;
    }

    function lengthHint() {
        return "Au moins " + minLength + " caractères.";
    }

    function showError(text, field) {
        hint.textContent = text;
        hint.classList.add("error");
        field.classList.add("invalid");
        field.focus();
    }

    function clearError() {
        hint.textContent = lengthHint();
        hint.classList.remove("error");
        passphrase.classList.remove("invalid");
        confirmation.classList.remove("invalid");
    }

    async function init() {
        const values = await vyr.request("passphrase:init");
        if (values && typeof values === "object") {
            if (typeof values.title === "string") {
                document.getElementById("title").textContent = values.title;
                document.title = values.title;
            }
            if (typeof values.message === "string") {
                document.getElementById("message").textContent = values.message;
            }
            if (Number.isInteger(values.minLength) && values.minLength > 0) {
                minLength = values.minLength;
            }
            confirm = values.confirm === true;
        }
        confirmation.hidden = !confirm;
        clearError();
        passphrase.focus();
        // The keys typed since the sheet opened wait in the native side until now.
        vyr.send("sheet:ready");
    }

    function finish(channel, ...args) {
        if (done) {
            return;
        }
        done = true;
        vyr.send(channel, ...args);
    }

    form.addEventListener("submit", (event) => {
        event.preventDefault();
        if (length(passphrase.value) < minLength) {
            showError("La phrase secrète doit contenir au moins " + minLength + " caractères.", passphrase);
        } else if (confirm && confirmation.value !== passphrase.value) {
            showError("Les deux phrases secrètes ne correspondent pas.", confirmation);
        } else {
            finish("passphrase:submit", passphrase.value);
        }
    });

    passphrase.addEventListener("input", clearError);
    confirmation.addEventListener("input", clearError);
    document.getElementById("cancel").addEventListener("click", () => finish("passphrase:cancel"));
    document.addEventListener("keydown", (event) => {
        if (event.key === "Escape") {
            event.preventDefault();
            finish("passphrase:cancel");
        }
    });

    vyrTabLoop(form);

    init();
})();
