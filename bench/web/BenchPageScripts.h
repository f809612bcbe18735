#pragma once

// Scripts that the end-to-end benchmark runs in the shell page.

namespace vyr::bench {

// Counts, hashes and times what the terminal has written between a byte 0x02 and a byte 0x03, in
// each write's callback; notes when the last sizeable write was done.
inline const char* const kWrittenHook = R"(
    if (!window.vyrWritten) {
        const write = Terminal.prototype.write;
        Terminal.prototype.write = function (data, done) {
            window.vyrTerminalForBench = this;
            return write.call(this, data, () => {
                const seen = window.vyrWritten;
                let state = seen.state, hash = seen.hash, count = seen.count;
                for (let i = 0; i < data.length && state < 2; i++) {
                    const b = data[i];
                    if (state === 1) {
                        if (b === 3) { state = 2; seen.last = performance.now(); }
                        else { hash = Math.imul(hash ^ b, 16777619); count++; }
                    } else if (b === 2) { state = 1; seen.first = performance.now(); }
                }
                seen.state = state; seen.hash = hash; seen.count = count;
                if (data.length > 200) seen.lastLargeAt = Date.now();
                if (done) done();
            });
        };
    }
    window.vyrWritten = { state: 0, hash: 0x811c9dc5, count: 0, first: 0, last: 0, lastLargeAt: 0 };
    return true;
)";

// Writes the chunks kept in window.vyrCeiling to the terminal, each once the one before is
// written (the terminal takes in one large write at a time fastest: with megabytes of writes
// waiting in it, it wrote colour-heavy text three times slower), and leaves in window.vyrCeilingMs
// the milliseconds from the first write to the last one's callback.
inline const char* const kCeilingRun = R"(
    const term = window.vyrTerminalForBench;
    const chunks = window.vyrCeiling;
    window.vyrCeilingMs = null;
    new Promise((resolve) => {
        const start = performance.now();
        let next = 0;
        const pump = () => {
            if (next === chunks.length) resolve(performance.now() - start);
            else term.write(chunks[next++], pump);
        };
        pump();
    }).then((ms) => { window.vyrCeilingMs = ms; });
    return true;
)";

// Decodes one 49152-byte slice's Base64 many times, with atob and a loop over its characters and
// with Uint8Array.fromBase64; gives the milliseconds of each.
inline const char* const kDecodeRun = R"(
    const bytes = new Uint8Array(49152).map((_, i) => (i * 7919) & 0xff);
    let binary = "";
    for (const b of bytes) binary += String.fromCharCode(b);
    const text = btoa(binary);
    const rounds = 2000;
    const viaAtob = () => {
        const decoded = atob(text);
        const out = new Uint8Array(decoded.length);
        for (let i = 0; i < decoded.length; i++) out[i] = decoded.charCodeAt(i);
        return out;
    };
    const viaFromBase64 = () => Uint8Array.fromBase64(text);
    const time = (decode) => {
        let sum = 0;
        const start = performance.now();
        for (let r = 0; r < rounds; r++) sum += decode(text)[r % 49152];
        return [performance.now() - start, sum];
    };
    time(viaAtob);
    time(viaFromBase64);
    return [time(viaAtob)[0], time(viaFromBase64)[0], rounds * 49152];
)";

} // namespace vyr::bench
