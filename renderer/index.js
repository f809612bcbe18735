// Main window: lists the stored connections with their states and drives the list's requests.
(function () {
    "use strict";

    const app = document.getElementById("app");
    const list = document.getElementById("list");
    const loading = document.getElementById("loading");
    const empty = document.getElementById("empty");
    const refreshing = document.getElementById("refreshing");
    const rows = new Map(); // connection key -> row element
    const removeConfirmDelay = 4000;
    let loadSerial = 0;
    let loadsPending = 0;
    let lastFit = 0;

    vyrIcons.fillIcons(document);

    function userAndHost(item) {
        const title = document.createElement("div");
        title.className = "conn-title";
        if (item.username) {
            title.append(item.username);
            const at = document.createElement("span");
            at.className = "at";
            at.textContent = "@";
            title.append(at);
        }
        title.append(item.host);
        title.title = (item.username ? item.username + "@" : "") + item.host;
        return title;
    }

    function button(className, label, iconName, title) {
        const element = document.createElement("button");
        element.type = "button";
        element.className = className;
        if (iconName) {
            element.append(vyrIcons.icon(iconName));
        }
        if (label) {
            element.append(label);
        }
        if (title) {
            element.title = title;
            element.setAttribute("aria-label", title);
        }
        return element;
    }

    function makeRow(item) {
        const row = document.createElement("li");
        row.className = "conn";
        row.tabIndex = 0;

        const dot = document.createElement("span");
        dot.className = "state-dot";

        const main = document.createElement("div");
        main.className = "conn-main";
        const sub = document.createElement("div");
        sub.className = "conn-sub";
        const state = document.createElement("span");
        state.className = "state-label";
        sub.append(state);
        if (item.useRoot) {
            const badge = document.createElement("span");
            badge.className = "badge";
            badge.textContent = "root";
            badge.title = "Connexion avec le compte root";
            sub.append(badge);
        }
        main.append(userAndHost(item), sub);

        const actions = document.createElement("div");
        actions.className = "conn-actions";
        const open = button("btn open", "Ouvrir", "terminal");
        const edit = button("icon-btn edit", null, "edit", "Modifier");
        const remove = button("icon-btn danger remove", null, "trash", "Supprimer");
        actions.append(open, edit, remove);

        row.append(dot, main, actions);
        vyrStates.applyState(row, item.status);

        open.addEventListener("click", () => openConnection(item.key, open));
        edit.addEventListener("click", () => editConnection(item.key, edit));
        remove.addEventListener("click", () => removeConnection(item.key, remove));
        row.addEventListener("dblclick", (event) => {
            if (!event.target.closest("button")) {
                openConnection(item.key, open);
            }
        });
        row.addEventListener("keydown", (event) => {
            if (event.key === "Enter" && event.target === row) {
                openConnection(item.key, open);
            }
        });
        return row;
    }

    function isItem(item) {
        return (
            item !== null &&
            typeof item === "object" &&
            typeof item.key === "string" &&
            typeof item.host === "string" &&
            typeof item.username === "string"
        );
    }

    function render(items) {
        rows.clear();
        list.replaceChildren();
        for (const item of items.filter(isItem)) {
            const row = makeRow(item);
            rows.set(item.key, row);
            list.append(row);
        }
        loading.hidden = true;
        list.hidden = rows.size === 0;
        empty.hidden = rows.size !== 0;
    }

    // Each load answers only once every connection has been probed; a newer load wins.
    async function load() {
        const serial = ++loadSerial;
        loadsPending += 1;
        refreshing.hidden = loading.hidden === false;
        try {
            const items = await vyr.request("conn:load");
            if (serial === loadSerial) {
                render(Array.isArray(items) ? items : []);
            }
        } finally {
            loadsPending -= 1;
            refreshing.hidden = loadsPending === 0 || loading.hidden === false;
        }
    }

    // Runs one request with its button disabled, so a double click asks only once.
    async function withButton(element, busyLabel, run) {
        if (element.disabled) {
            return undefined;
        }
        element.disabled = true;
        const content = Array.from(element.childNodes);
        if (busyLabel) {
            const spinner = document.createElement("span");
            spinner.className = "spinner";
            element.replaceChildren(spinner, busyLabel);
        }
        try {
            return await run();
        } finally {
            if (element.isConnected) {
                element.replaceChildren(...content);
                element.disabled = false;
            }
        }
    }

    // Keys typed at once after a click that asks for a sheet come here until the sheet's window
    // has the keyboard. While such a request runs they are kept from this page; the native side
    // then sends its end-of-keys key ("F20" from no key of the keyboard), behind the last of them,
    // and takes what was kept for the sheet.
    let sheetRequests = 0;
    let keptForSheet = [];

    async function keepingKeysForSheet(run) {
        sheetRequests += 1;
        try {
            return await run();
        } finally {
            sheetRequests -= 1;
            if (sheetRequests === 0) {
                keptForSheet = [];
            }
        }
    }

    function keepKey(event) {
        const endOfKeys = event.key === "F20" && event.code !== "F20";
        if (!endOfKeys && sheetRequests === 0) {
            return;
        }
        event.preventDefault();
        event.stopImmediatePropagation();
        if (event.type !== "keydown") {
            return;
        }
        if (endOfKeys) {
            vyr.send("sheet:keys", keptForSheet);
            keptForSheet = [];
        } else {
            const { key, code, shiftKey, ctrlKey, altKey } = event;
            keptForSheet.push({ key, code, shiftKey, ctrlKey, altKey });
        }
    }
    for (const type of ["keydown", "keypress", "keyup"]) {
        window.addEventListener(type, keepKey, true);
    }

    // The native side keeps the keys typed from a press until the click's handlers have run, so
    // that none overtakes the click; a timer's turn comes after every handler of the click.
    window.addEventListener(
        "mouseup",
        (event) => {
            if (event.button === 0) {
                setTimeout(() => vyr.send("page:clickHandled"), 0);
            }
        },
        true
    );

    function openConnection(key, element) {
        withButton(element, "Connexion…", () => vyr.request("conn:open", key));
    }

    async function editConnection(key, element) {
        const saved = await withButton(element, null, () =>
            keepingKeysForSheet(() => vyr.request("conn:edit", key))
        );
        if (saved === true) {
            load();
        }
    }

    // The first click arms the button, a second one within a few seconds removes.
    async function removeConnection(key, element) {
        if (!element.classList.contains("confirming")) {
            element.classList.add("confirming");
            element.replaceChildren("Supprimer ?");
            setTimeout(() => {
                if (element.isConnected && !element.disabled) {
                    element.classList.remove("confirming");
                    element.replaceChildren(vyrIcons.icon("trash"));
                }
            }, removeConfirmDelay);
            return;
        }
        element.classList.remove("confirming");
        element.replaceChildren(vyrIcons.icon("trash"));
        const removed = await withButton(element, null, () => vyr.request("conn:remove", key));
        if (removed === true) {
            load();
        }
    }

    const addButton = document.getElementById("add");
    addButton.addEventListener("click", async () => {
        const saved = await withButton(addButton, null, () =>
            keepingKeysForSheet(() => vyr.request("conn:add"))
        );
        if (saved === true) {
            load();
        }
    });

    const exportButton = document.getElementById("export");
    exportButton.addEventListener("click", () => {
        withButton(exportButton, null, () =>
            keepingKeysForSheet(() => vyr.request("transfer:export"))
        );
    });

    const importButton = document.getElementById("import");
    importButton.addEventListener("click", async () => {
        const answer = await withButton(importButton, null, () =>
            keepingKeysForSheet(() => vyr.request("transfer:import"))
        );
        if (answer && answer.reload === true) {
            load();
        }
    });

    vyr.on("status:update", (update) => {
        if (!update || typeof update.key !== "string") {
            return;
        }
        const row = rows.get(update.key);
        if (row) {
            vyrStates.applyState(row, update.state);
        }
    });

    // The window has no title bar of its own to grab: the page's header moves it.
    document.getElementById("titlebar").addEventListener("mousedown", (event) => {
        if (event.button === 0 && !event.target.closest("button")) {
            event.preventDefault();
            vyr.send("win:dragStart");
        }
    });

    // The window's height follows the content.
    function fit() {
        const height = Math.ceil(app.getBoundingClientRect().height);
        if (height !== lastFit) {
            lastFit = height;
            vyr.send("win:fit", height);
        }
    }
    new ResizeObserver(fit).observe(app);

    vyr.request("app:info").then((info) => {
        if (info && typeof info.version === "string") {
            document.getElementById("version").textContent = "version " + info.version;
        }
    });

    load();
})();
