// Add/edit sheet: fills the form from "manage:init" and submits it with "manage:submit".
(function () {
    "use strict";

    const form = document.getElementById("form");
    const host = document.getElementById("host");
    const username = document.getElementById("username");
    const password = document.getElementById("password");
    const useRoot = document.getElementById("useRoot");
    const submit = document.getElementById("submit");
    const cancel = document.getElementById("cancel");
    const status = document.getElementById("status");
    const inputs = [host, username, password, useRoot];
    let busy = false;

    vyrIcons.fillIcons(document);

    function setBusy(value) {
        busy = value;
        for (const input of inputs) {
            input.disabled = value;
        }
        submit.disabled = value;
        // A save that completes after a cancel would go unseen by the list: no cancel while checking.
        cancel.disabled = value;
        status.hidden = !value;
    }

    function updateUsernameHint() {
        username.placeholder = useRoot.checked ? "facultatif" : "utilisateur";
    }

    async function init() {
        const values = await vyr.request("manage:init");
        if (values && typeof values === "object") {
            if (values.modify === true) {
                document.getElementById("title").textContent = "Modifier une connexion SSH";
                document.title = "Modifier une connexion SSH";
                submit.textContent = "Enregistrer";
            } else {
                document.title = "Ajouter une connexion SSH";
            }
            host.value = typeof values.host === "string" ? values.host : "";
            username.value = typeof values.username === "string" ? values.username : "";
            password.value = typeof values.password === "string" ? values.password : "";
            useRoot.checked = values.useRoot === true;
            updateUsernameHint();
        }
        host.focus();
        // The keys typed since the sheet opened wait in the native side until now.
        vyr.send("sheet:ready");
    }

    // The native side checks the form, tests the login and shows its own alerts; on success it
    // closes the sheet itself, so the form stays disabled.
    form.addEventListener("submit", async (event) => {
        event.preventDefault();
        if (busy) {
            return;
        }
        setBusy(true);
        const answer = await vyr.request("manage:submit", {
            host: host.value,
            username: username.value,
            password: password.value,
            useRoot: useRoot.checked,
        });
        if (!answer || answer.ok !== true) {
            setBusy(false);
            host.focus();
        }
    });

    function close() {
        if (!busy) {
            vyr.send("win:close");
        }
    }

    cancel.addEventListener("click", close);
    useRoot.addEventListener("change", updateUsernameHint);
    document.addEventListener("keydown", (event) => {
        if (event.key === "Escape") {
            event.preventDefault();
            close();
        }
    });

    vyrTabLoop(form);

    init();
})();
