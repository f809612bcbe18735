// Shell window: an xterm.js terminal tied to the connection's session.
//
// Order matters: "shell:ready" carries the terminal's size and must reach the native side
// before any "shell:input" or "shell:resize", since the session is made on it.
(function () {
    "use strict";

    const container = document.getElementById("terminal");
    const connection = document.getElementById("connection");
    const copyButton = document.getElementById("copy");
    const maximizeButton = document.getElementById("maximize");
    const encoder = new TextEncoder();
    let ready = false;

    vyrIcons.fillIcons(document);

    const terminal = new Terminal({
        cursorBlink: true,
        fontFamily: '"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", monospace',
        fontSize: 13,
        lineHeight: 1.15,
        scrollback: 10000,
        theme: {
            background: "#141414",
            foreground: "#e6e6e6",
            cursor: "#e6e6e6",
            cursorAccent: "#141414",
            selectionBackground: "rgba(61, 139, 253, 0.38)",
            black: "#1e1e1e",
            red: "#f2615a",
            green: "#4fc978",
            yellow: "#e5c15a",
            blue: "#5a9dff",
            magenta: "#c17ef0",
            cyan: "#4cc7d6",
            white: "#d4d4d8",
            brightBlack: "#6b6b73",
            brightRed: "#ff857f",
            brightGreen: "#78e09b",
            brightYellow: "#f5d67e",
            brightBlue: "#82b6ff",
            brightMagenta: "#d6a2f7",
            brightCyan: "#79dbe6",
            brightWhite: "#ffffff",
        },
    });
    const fitAddon = new FitAddon.FitAddon();
    terminal.loadAddon(fitAddon);

    // The bytes of several arrays, in order, as one.
    function joined(parts) {
        if (parts.length === 1) {
            return parts[0];
        }
        const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
        let offset = 0;
        for (const part of parts) {
            bytes.set(part, offset);
            offset += part.length;
        }
        return bytes;
    }

    // Input goes to the native side in pieces of at most 32 KiB, in order, and the next piece is
    // posted only once the native side has taken the one before. The native side turns each
    // message into script values on its main loop, number by number (about 0.7 ms per KiB), and
    // WebKit hands it every message that has arrived by then in one go: pieces posted back to back
    // held its main loop for several of them. Keys typed during a paste, and a second paste, wait
    // behind what is already queued.
    const inputPieceBytes = 32 * 1024;
    const inputQueue = [];
    let inputSending = false;

    // The next piece: the queue's first bytes, up to the piece size.
    function takeInputPiece() {
        const first = inputQueue[0];
        if (first.length >= inputPieceBytes || inputQueue.length === 1) {
            const piece = first.subarray(0, inputPieceBytes);
            if (piece.length === first.length) {
                inputQueue.shift();
            } else {
                inputQueue[0] = first.subarray(piece.length);
            }
            return piece;
        }
        // Small inputs waiting together, such as keys typed during a paste, go as one piece.
        const parts = [];
        let length = 0;
        while (inputQueue.length > 0 && length + inputQueue[0].length <= inputPieceBytes) {
            length += inputQueue[0].length;
            parts.push(inputQueue.shift());
        }
        return joined(parts);
    }

    async function sendInputQueue() {
        inputSending = true;
        while (inputQueue.length > 0) {
            await vyr.sendAndWait("shell:input", Array.from(takeInputPiece()));
        }
        inputSending = false;
    }

    function sendBytes(bytes) {
        if (!ready || bytes.length === 0) {
            return;
        }
        inputQueue.push(bytes);
        if (!inputSending) {
            sendInputQueue();
        }
    }

    // Text typed or pasted arrives as a JavaScript string: the session wants its UTF-8 bytes.
    terminal.onData((text) => sendBytes(encoder.encode(text)));
    // Some mouse reports are binary: one character per byte.
    terminal.onBinary((text) => sendBytes(Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff)));
    terminal.onResize((size) => {
        if (ready) {
            vyr.send("shell:resize", { cols: size.cols, rows: size.rows });
        }
    });

    function copySelection() {
        if (terminal.hasSelection()) {
            vyr.send("clipboard:write", terminal.getSelection());
        }
    }

    // The terminal's selection is its own, not the document's: the native side asks here before
    // it copies or cuts, so that a copy with nothing selected leaves the clipboard alone.
    window.vyrHasSelection = () => terminal.hasSelection();

    terminal.onSelectionChange(() => {
        copyButton.disabled = !terminal.hasSelection();
    });

    // As in other Linux terminals, a middle click pastes the primary selection (unless the program
    // in the terminal takes the mouse; then Shift and a middle click do). A selection made with
    // the mouse already becomes the primary selection: the terminal selects it in its text area.
    async function pastePrimary() {
        const text = await vyr.request("primary:read");
        if (typeof text === "string" && text !== "") {
            terminal.paste(text);
        }
    }

    container.addEventListener(
        "mousedown",
        (event) => {
            if (event.button !== 1) {
                return;
            }
            event.preventDefault();
            terminal.focus();
            if (terminal.modes.mouseTrackingMode === "none" || event.shiftKey) {
                pastePrimary();
            }
        },
        true,
    );
    // The web view pastes on its own when the middle button comes up, and from the clipboard.
    container.addEventListener(
        "mouseup",
        (event) => {
            if (event.button === 1) {
                event.preventDefault();
            }
        },
        true,
    );

    // A press beside the terminal's text (its padding, the header) would take the keyboard focus
    // away from it, and the keys typed next would go nowhere. The buttons give it back themselves.
    document.addEventListener("mousedown", (event) => {
        if (terminal.element.contains(event.target) || event.target.closest("button")) {
            return;
        }
        event.preventDefault();
        terminal.focus();
    });

    terminal.attachCustomKeyEventHandler((event) => {
        if (event.type === "keydown" && event.ctrlKey && event.shiftKey && event.code === "KeyC") {
            copySelection();
            return false;
        }
        return true;
    });
    copyButton.addEventListener("click", () => {
        copySelection();
        terminal.focus();
    });

    // Uint8Array.fromBase64 decodes a 48 KiB slice faster than atob and a loop over its characters.
    const decodeBase64 =
        typeof Uint8Array.fromBase64 === "function"
            ? (text) => Uint8Array.fromBase64(text)
            : (text) => {
                  const binary = atob(text);
                  const bytes = new Uint8Array(binary.length);
                  for (let i = 0; i < binary.length; i++) {
                      bytes[i] = binary.charCodeAt(i);
                  }
                  return bytes;
              };

    // Output waits here while the terminal is still taking in the previous write, then goes in as
    // one write: the terminal takes in a few large writes much faster than many small ones. Each
    // write is acknowledged once the terminal has taken it in, for the native side's flow control.
    // A write that the terminal refuses (it refuses while too much waits in it) stays here and is
    // tried again later: output is never dropped.
    let waiting = [];
    let writing = false;
    let retryTimer = 0;

    function writeWaiting() {
        retryTimer = 0;
        if (writing || waiting.length === 0) {
            return;
        }
        const bytes = joined(waiting);
        waiting = [];
        writing = true;
        try {
            terminal.write(bytes, () => {
                writing = false;
                vyr.send("shell:ack", bytes.length);
                writeWaiting();
            });
        } catch (error) {
            console.error("shell: the terminal refused output, kept for later:", error);
            writing = false;
            waiting.unshift(bytes);
            retryTimer = setTimeout(writeWaiting, 50);
        }
    }

    vyr.on("shell:data", (text) => {
        if (typeof text !== "string") {
            return;
        }
        waiting.push(decodeBase64(text));
        if (retryTimer === 0) {
            writeWaiting();
        }
    });

    vyr.on("status:update", (update) => {
        if (update && typeof update.state === "string") {
            vyrStates.applyState(connection, update.state);
        }
    });

    function showMaximized(maximized) {
        document.body.classList.toggle("maximized", maximized);
        const label = maximized ? "Restaurer" : "Agrandir";
        maximizeButton.title = label;
        maximizeButton.setAttribute("aria-label", label);
        maximizeButton.replaceChildren(vyrIcons.icon(maximized ? "restore" : "maximize"));
    }

    vyr.on("win:maximized", (maximized) => showMaximized(maximized === true));

    async function toggleMaximize() {
        const maximized = await vyr.request("win:toggle-maximize");
        if (typeof maximized === "boolean") {
            showMaximized(maximized);
        }
        terminal.focus();
    }

    maximizeButton.addEventListener("click", toggleMaximize);

    const titlebar = document.getElementById("titlebar");
    titlebar.addEventListener("mousedown", (event) => {
        if (event.button === 0 && event.detail === 1 && !event.target.closest("button")) {
            vyr.send("win:dragStart");
        }
    });
    titlebar.addEventListener("dblclick", (event) => {
        if (!event.target.closest("button")) {
            toggleMaximize();
        }
    });

    // Whether the terminal's size comes from its room. A view not laid out yet has none, and the
    // fit then keeps its minimum of 2 × 1 (or, before it can measure a character, the default
    // 80 × 24): sizes that the window never shows.
    function sizedByItsRoom() {
        const proposed = fitAddon.proposeDimensions();
        if (!proposed || proposed.cols !== terminal.cols || proposed.rows !== terminal.rows) {
            return false;
        }
        const room = terminal.element.getBoundingClientRect();
        const screen = terminal.element.querySelector(".xterm-screen").getBoundingClientRect();
        return screen.width > 0 && screen.height > 0 && screen.width <= room.width && screen.height <= room.height;
    }

    // The session's pseudo-terminal is opened at the size of "shell:ready": the first screen of
    // output is laid out for it, so it waits until the terminal has its real size.
    function fit() {
        fitAddon.fit();
        if (!ready && sizedByItsRoom()) {
            ready = true;
            vyr.send("shell:ready", { cols: terminal.cols, rows: terminal.rows });
        }
    }

    let fitFrame = 0;
    function scheduleFit() {
        if (fitFrame === 0) {
            fitFrame = requestAnimationFrame(() => {
                fitFrame = 0;
                fit();
            });
        }
    }

    async function start() {
        terminal.open(container);
        fit();
        new ResizeObserver(scheduleFit).observe(container);
        terminal.focus();

        const info = await vyr.request("shell:init");
        if (info && typeof info === "object") {
            if (typeof info.title === "string") {
                document.getElementById("title").textContent = info.title;
                document.title = info.title;
            }
            if (typeof info.status === "string") {
                vyrStates.applyState(connection, info.status);
            }
        }
    }

    start();
})();
