// Injected at document start into every page: the pages' only way to the native side.
//
//   vyr.request(ch, ...args)  posts {ch, args} on "vyr"; resolves with the answer, or undefined
//                             when the native side has none.
//   vyr.send(ch, ...args)     posts {ch, args} on "vyrSend"; nothing comes back.
//   vyr.sendAndWait(ch, ...args)  the same; resolves once the native side has taken the message.
//   vyr.on(event, fn)         calls fn(payload) for each event of that name; returns an
//                             unsubscribe function.
//
// The native side delivers events by calling window.__vyrEmit(name, payload).
(function () {
    "use strict";
    if (window.vyr) {
        return;
    }

    const listeners = new Map();

    function handler(channel) {
        const handlers = window.webkit && window.webkit.messageHandlers;
        return handlers ? handlers[channel] : undefined;
    }

    function request(ch, ...args) {
        const target = handler("vyr");
        if (!target) {
            return Promise.resolve(undefined);
        }
        try {
            // A request is never rejected by the native side; a gone page or an
            // unknown name answers no value, which reads here as undefined.
            return Promise.resolve(target.postMessage({ ch: ch, args: args })).then(
                (answer) => (answer === null ? undefined : answer),
                () => undefined,
            );
        } catch (error) {
            return Promise.resolve(undefined);
        }
    }

    // Posts on "vyrSend"; gives WebKit's promise for the post, which settles once the native
    // handler has returned, or nothing when there is no handler.
    function post(ch, args) {
        const target = handler("vyrSend");
        if (!target) {
            return undefined;
        }
        try {
            return target.postMessage({ ch: ch, args: args });
        } catch (error) {
            // A detached page has no handler any more: the message is simply lost.
            return undefined;
        }
    }

    function send(ch, ...args) {
        post(ch, args);
    }

    function sendAndWait(ch, ...args) {
        return Promise.resolve(post(ch, args)).then(
            () => undefined,
            () => undefined,
        );
    }

    function on(name, fn) {
        if (!listeners.has(name)) {
            listeners.set(name, new Set());
        }
        listeners.get(name).add(fn);
        return () => listeners.get(name).delete(fn);
    }

    function emit(name, payload) {
        const set = listeners.get(name);
        if (!set) {
            return;
        }
        for (const fn of Array.from(set)) {
            try {
                fn(payload);
            } catch (error) {
                // One faulty listener must not keep the event from the others.
                console.error(error);
            }
        }
    }

    Object.defineProperty(window, "vyr", {
        value: Object.freeze({ request: request, send: send, sendAndWait: sendAndWait, on: on }),
    });
    Object.defineProperty(window, "__vyrEmit", { value: emit });
})();
