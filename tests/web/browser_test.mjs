// The browser build's window behaviour, in Debian's headless Chromium: the probe's page (the
// program as shipped plus the window tests' hooks) at device pixel ratios 1 and 2, steered
// with the browser's own keyboard and focus and watched through the probe's log, the GL calls
// the page records and the page itself.
//
//   STARFIELD_WEB_PROBE   the probe's folder (build-web/starfield/probe-site)

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

import { blackBitmap, launchBrowser, openProgram } from "./page.mjs";
import { address, serve, Types } from "./serve.mjs";

const Folder = process.env.STARFIELD_WEB_PROBE;
const Log = { STARFIELD_PROBE_LOG: "/probe.log" };
const Icon = fileURLToPath(new URL("../../assets/icons/hicolor/64x64/apps/io.github.starfield.Starfield.png", import.meta.url));
const Ratios = [1, 2];

// A browser, and the probe's page in it, for one case; closed whatever the case does.
async function withProgram(Options, Case) {
    const browser = await launchBrowser();
    try {
        const program = await openProgram(browser, Folder, { ...Options, Env: { ...Log, ...Options.Env } });
        try {
            await Case(program);
        } finally {
            await program.close();
        }
    } finally {
        await browser.close();
    }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const count = (Log_, Line) => Log_.filter((line) => line === Line).length;
const countPrefix = (Log_, Prefix) => Log_.filter((line) => line.startsWith(Prefix)).length;

// The drawing calls of a recorded frame, read back as the scene's parameters.
function frameScene(Calls) {
    const tilt = Calls.find((call) => call[0] === "glRotatef" && call[2] === 1 && call[3] === 0);
    const distance = Calls.find((call) => call[0] === "glTranslatef" && call[1] === 0 && call[2] === 0);
    return { Tilt: tilt?.[1], Distance: distance?.[3], Squares: Calls.filter((call) => call[0] === "glBegin").length };
}

describe("start-up", () => {
    // Without star.bmp on the server, or with one that is not a bitmap, a blocking dialog says
    // "GL initialization failed." while start-up waits for it (no frame before it is dismissed),
    // the console gets the line naming the file, and then plain squares are drawn: no texture
    // and no blending are switched on.
    const bitmaps = [
        ["missing", "missing", "no such file"],
        ["broken", Buffer.from("not a bitmap at all"), "not a bitmap"],
    ];
    for (const [name, star, why] of bitmaps) {
        test(`a ${name} star.bmp: the dialog holds start-up, then plain squares`, () =>
            withProgram({ Star: star, Record: 3 }, async (program) => {
                assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
                assert.deepEqual(program.Dialogs, ["starfield\n\nGL initialization failed."]);
                const alert = await program.state("Alerts[0]");
                assert.equal(alert.Frames, 0, "a frame was presented before the dialog");
                assert.ok((await program.state("FirstFrameAt")) >= alert.Dismissed, "a frame came while the dialog was up");
                const line = program.Console.find((text) => text.startsWith("starfield: cannot read star.bmp"));
                assert.ok(line?.includes(why), `console: ${program.Console.join(" / ")}`);
                const [startup, frame] = await program.calls();
                const enabled = startup.filter((call) => call[0] === "glEnable");
                assert.deepEqual(enabled, []);
                assert.equal(startup.filter((call) => call[0] === "glTexImage2D").length, 0);
                assert.equal(frameScene(frame).Squares, 50);
            }));
    }
});

describe("frames", () => {
    // The canvas is the stored 648x507 in CSS pixels where it fits, and the viewport's width
    // less the page's margins where it does not, its aspect kept and all of it in reach; the
    // drawable is its CSS size times the device pixel ratio, and the viewport and projection
    // cover all of it.
    const canvasBox = (program) =>
        program.Page.evaluate(() => {
            const box = Module.canvas.getBoundingClientRect();
            return { Left: box.left, Right: box.right, Width: box.width, Height: box.height,
                     Pixels: [Module.canvas.width, Module.canvas.height], Ratio: window.devicePixelRatio };
        });
    const lastViewport = (calls) => calls.flat().filter((call) => call[0] === "glViewport").at(-1);
    function assertFills(box, calls, width, ratio) {
        const expected = Math.min(648, width - 32);
        assert.ok(box.Left >= 0 && box.Right <= width, `canvas from ${box.Left} to ${box.Right} in ${width}`);
        assert.equal(box.Width, expected);
        assert.ok(Math.abs(box.Height - (expected * 507) / 648) < 1, `height ${box.Height} for width ${expected}`);
        const pixels = [Math.floor(box.Width) * ratio, Math.floor(box.Height) * ratio];
        assert.deepEqual(box.Pixels, pixels);
        assert.deepEqual(lastViewport(calls), ["glViewport", 0, 0, ...pixels]);
    }
    for (const width of [390, 800, 1400])
        for (const ratio of Ratios)
            test(`${width} CSS pixels wide at ratio ${ratio}: the canvas fits and the drawable follows`, () =>
                withProgram({ Ratio: ratio, Record: 2, Viewport: { width, height: 640 } }, async (program) => {
                    assert.ok(await program.waitFor(async () => (await program.frames()) >= 2));
                    const calls = await program.calls();
                    assertFills(await canvasBox(program), calls.slice(0, 2), width, ratio);
                    const perspective = calls[0].filter((call) => call[0] === "gluPerspective").at(-1);
                    const [, , , w, h] = lastViewport(calls.slice(0, 2));
                    assert.equal(perspective[2], w / h);
                }));

    // A resize of the window, and a change of the device pixel ratio without one (the window
    // moved to a denser screen), each reach the program as a resize: the drawable, viewport and
    // projection follow.
    test("a resize and a ratio change without one are followed", () =>
        withProgram({ Record: 100000, Viewport: { width: 800, height: 640 } }, async (program) => {
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 2));
            await program.Page.setViewportSize({ width: 500, height: 640 });
            assert.ok(await program.waitFor(async () => (await canvasBox(program)).Pixels[0] === 468, 5));
            const cdp = await program.Context.newCDPSession(program.Page);
            await cdp.send("Emulation.setDeviceMetricsOverride", { width: 500, height: 640, deviceScaleFactor: 2, mobile: false });
            assert.ok(await program.waitFor(async () => (await canvasBox(program)).Pixels[0] === 936, 5),
                `drawable ${(await canvasBox(program)).Pixels} at ratio 2`);
            const frames = await program.frames();
            assert.ok(await program.waitFor(async () => (await program.frames()) > frames + 1, 5));
            assertFills(await canvasBox(program), await program.calls(), 500, 2);
        }));

    // One frame per display frame: never more frames than the page had animation frames, and
    // no display frame goes by without one.
    test("frames follow the display's frames, one each", () =>
        withProgram({}, async (program) => {
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 5));
            await program.countAnimationFrames();
            const [frames, shown] = [await program.frames(), await program.state("AnimationFrames")];
            await sleep(1000);
            const drawn = (await program.frames()) - frames;
            const displayed = (await program.state("AnimationFrames")) - shown;
            assert.ok(drawn <= displayed + 1, `${drawn} frames in ${displayed} display frames`);
            assert.ok(drawn >= displayed * 0.8, `${drawn} frames in ${displayed} display frames`);
        }));
});

describe("keys", () => {
    // Each steering key changes its parameter by one step in the next frame (read from the
    // frame's GL calls), and the browser's own use of the key is prevented. (Modifiers and a
    // held key's repeats are the window tests' ModifiedKeys and HeldKeys cases, on the Browser
    // row too.)
    const keys = [
        ["ArrowUp", { Tilt: -0.5 }],
        ["ArrowDown", { Tilt: 0.5 }],
        ["PageUp", { Distance: -0.2 }],
        ["PageDown", { Distance: 0.2 }],
        ["F1", { Squares: 50 }],
    ];
    for (const [key, change] of keys) {
        test(`${key} steps ${Object.keys(change)[0]} by ${Object.values(change)[0]}`, () =>
            withProgram({ Record: 100000 }, async (program) => {
                assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
                await program.Page.evaluate(() => {
                    window.starfieldTest.Prevented = [];
                    const keys = ["Escape", "F1", "ArrowUp", "ArrowDown", "PageUp", "PageDown"];
                    window.addEventListener("keydown", (event) => {
                        if (keys.includes(event.key)) window.starfieldTest.Prevented.push(event.defaultPrevented);
                    });
                });
                const before = await program.frames();
                await program.press(key);
                assert.ok(await program.waitFor(async () => count(await program.log(), "handler OnKeyDown") >= 1, 5));
                const after = await program.frames();
                assert.ok(await program.waitFor(async () => (await program.frames()) > after + 1, 5));
                const calls = await program.calls();
                const [was, now] = [frameScene(calls[before - 1]), frameScene(calls[after + 1])];
                for (const [name, step] of Object.entries(change))
                    assert.ok(Math.abs(now[name] - was[name] - step) < 1e-4, `${name}: ${was[name]} then ${now[name]}`);
                const prevented = await program.state("Prevented");
                assert.ok(prevented.length >= 1 && prevented.every(Boolean), `default actions: ${prevented}`);
            }));
    }

    // With the canvas focused, every key but the six keeps its browser action (reload, zoom,
    // developer tools, full screen, Tab out of the canvas), though the program still sees it.
    test("the browser's own keys keep their actions, and Tab moves the focus off the canvas", () =>
        withProgram({}, async (program) => {
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
            await program.Page.evaluate(() => {
                window.starfieldTest.Prevented = {};
                for (const type of ["keydown", "keyup"])
                    window.addEventListener(type, (event) => {
                        window.starfieldTest.Prevented[`${type} ${event.key}`] = event.defaultPrevented;
                    });
            });
            const keys = ["F5", "Control+r", "Backspace", "Home", "End", "F11", "F12", "Control+Equal", "Tab"];
            for (const key of keys) {
                assert.equal(await program.Page.evaluate(() => document.activeElement.id), "canvas");
                await program.press(key);
            }
            const prevented = await program.state("Prevented");
            for (const key of keys) {
                const name = key.split("+").at(-1).replace("Equal", "=");
                assert.equal(prevented[`keydown ${name}`], false, `${key}: ${JSON.stringify(prevented)}`);
                assert.equal(prevented[`keyup ${name}`], false, `${key} released: ${JSON.stringify(prevented)}`);
            }
            assert.notEqual(await program.Page.evaluate(() => document.activeElement.id), "canvas", "Tab kept the focus");
        }));

    // With the focus elsewhere on the page no key reaches the program, not even Escape, and the
    // page scrolls as usual; Tab brings the focus back to the canvas, and the keys with it.
    test("with the focus elsewhere on the page no key steers, and the page scrolls; Tab gives the keys back", () =>
        withProgram({ Viewport: { width: 800, height: 300 } }, async (program) => {
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
            await program.Page.locator("#status").click();
            assert.equal(await program.Page.evaluate(() => document.activeElement.tagName), "BODY");
            for (const key of ["F1", "ArrowUp", "ArrowDown", "PageUp", "PageDown", "Escape"]) await program.press(key);
            const frames = await program.frames();
            assert.ok(await program.waitFor(async () => (await program.frames()) > frames + 2, 5));
            assert.equal(countPrefix(await program.log(), "handler OnKeyDown"), 0);
            assert.equal(await program.exitStatus(), null);
            assert.ok((await program.Page.evaluate(() => window.scrollY)) > 0, "Page Down did not scroll the page");
            await program.press("Tab");
            assert.equal(await program.Page.evaluate(() => document.activeElement.id), "canvas");
            await program.press("F1");
            assert.ok(await program.waitFor(async () => count(await program.log(), "handler OnKeyDown") === 1, 5));
        }));

    // Escape ends the program through the main form's Close: FormDestroy runs once, on the
    // hidden window, the runtime's exit status is 0 and the page says that the program ended.
    test("Escape ends with exit status 0 after FormDestroy, and the page says so", () =>
        withProgram({}, async (program) => {
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
            await program.press("Escape");
            assert.ok(await program.waitFor(async () => (await program.exitStatus()) !== null, 10), "the program did not end");
            assert.equal(await program.exitStatus(), 0);
            const log = await program.log();
            assert.equal(countPrefix(log, "handler OnDestroy"), 1);
            assert.equal(count(log, "handler OnDestroy visible=0"), 1);
            const status = await program.Page.locator("#status").textContent();
            assert.match(status, /^The program has ended \(exit status 0\)\. Reload the page/);
            await sleep(500);
            assert.deepEqual(program.Console.filter((line) => /page error|Uncaught/.test(line)), []);
        }));
});

// The page's status line.
const statusOf = (program) => program.Page.locator("#status").textContent();
const Keys = "Click the picture or tab to it to give it the keys: Escape quits, F1 mirrors, " +
    "Up, Down, Page Up and Page Down tilt and move the plane.";
const Emulation = [
    "WARNING: using emscripten GL emulation. This is a collection of limited workarounds, do not expect it to work.",
    "WARNING: using emscripten GL immediate mode emulation. This is very limited in what it supports",
];

// A test's server answering star.bmp itself with Answer(response).
const answerStar = (Answer) => (path, request, response) => {
    if (path !== "/star.bmp") return false;
    Answer(response);
    return true;
};
const Star = readFileSync(join(Folder, "star.bmp"));


describe("the page", () => {
    // The status line says why the squares are plain in the words of the program's console
    // line, which fit the cause: a file the server does not have is missing, one it refuses or
    // fails to send is the server's answer, one too large to hold is refused as such, and the
    // tab stays alive; one that breaks off on its way is not drawn from what came of it. With star.bmp there, the console has only the GL emulation's notices.
    const answers = [
        ["served", null, null],
        ["missing (404)", { Star: "missing" }, "no such file"],
        ["refused (500)", { Answer: answerStar((response) => response.writeHead(500).end("broken\n")) },
         "the server answered 500"],
        ["larger than the page can hold", {
            Answer: answerStar((response) => {
                response.writeHead(200, { "Content-Type": "image/bmp", "Content-Length": 8e9 });
                response.write(Star.subarray(0, 1000));
                response.on("close", () => response.destroy());
            }),
        }, "too large for this page to hold (8000 MB; a page holds at most 2147 MB)"],
        ["broken off half-way", {
            Answer: answerStar((response) => {
                response.writeHead(200, { "Content-Type": "image/bmp", "Content-Length": Star.length });
                response.write(Star.subarray(0, 6000));
                setTimeout(() => response.destroy(), 200);
            }),
        }, "it broke off after 6 kB of 12 kB"],
    ];
    for (const [name, options, why] of answers) {
        test(`star.bmp ${name}: the status line ${why ? "says why the squares are plain" : "says it runs"}`, () =>
            withProgram(options ?? {}, async (program) => {
                assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
                const lines = program.Console.filter((line) => line.startsWith("starfield: "));
                if (why === null) {
                    assert.equal(await statusOf(program), `Running. ${Keys}`);
                    assert.deepEqual(program.Console, Emulation);
                    return;
                }
                assert.deepEqual(lines, [`starfield: cannot read star.bmp in /: ${why}`]);
                assert.equal(await statusOf(program), `Running with plain squares: cannot read star.bmp in /: ${why}. ${Keys}`);
                assert.deepEqual(program.Dialogs, ["starfield\n\nGL initialization failed."]);
            }));
    }

    // A program that does not load, or stops on an error as it runs, is said so on the status
    // line in plain words, for good: nothing is left saying that it loads or runs. The module
    // refused, failing, damaged or cut off and the script refused are loaded by the runtime
    // itself, as for a person; the crash is the probe's (an illegal instruction after frame 3).
    // Answers File's requests (only those of Method, where given) with Answer(response).
    const answerFile = (File, Answer, Method = null) => (path, request, response) => {
        if (path !== File || (Method !== null && request.method !== Method)) return false;
        Answer(response);
        return true;
    };
    const notLoaded = (why) => `The program could not be loaded: ${why}. Reload the page to try again.`;
    const ended = [
        ["starfield.wasm refused (404)", { Answer: answerFile("/starfield.wasm", (response) => response.writeHead(404).end()) },
         notLoaded("the server answered 404 for starfield.wasm")],
        ["starfield.wasm failing (500)", { Answer: answerFile("/starfield.wasm", (response) => response.writeHead(500).end()) },
         notLoaded("the server answered 500 for starfield.wasm")],
        ["starfield.wasm damaged", {
            Answer: answerFile("/starfield.wasm", (response) =>
                response.writeHead(200, { "Content-Type": Types[".wasm"] }).end("not a module")),
        }, notLoaded("starfield.wasm came, but this browser cannot run it: it may be damaged, or from another build than starfield.js")],
        ["starfield.wasm cut off", { Answer: answerFile("/starfield.wasm", (response) => response.destroy()) },
         notLoaded("starfield.wasm could not be fetched (the connection failed)")],
        ["starfield.js refused (404)", { Answer: answerFile("/starfield.js", (response) => response.writeHead(404).end()) },
         notLoaded("the server answered 404 for starfield.js")],
        // Cut off on its way, and there when the page then asks the server.
        ["starfield.js cut off once", { Answer: answerFile("/starfield.js", (response) => response.destroy(), "GET") },
         notLoaded("starfield.js could not be fetched")],
        ["starfield.wasm cut off once", { Answer: answerFile("/starfield.wasm", (response) => response.destroy(), "GET") },
         notLoaded("it failed as it started (TypeError: Failed to fetch)")],
        ["a crash as the program runs", { Instrument: true, Env: { STARFIELD_PROBE_CRASH: "3" } },
         "The program has stopped on an error (RuntimeError: unreachable). Reload the page to start it again."],
    ];
    for (const [name, options, says] of ended) {
        test(`${name}: the status line says so, for good`, () =>
            withProgram({ Instrument: false, ...options }, async (program) => {
                assert.ok(await program.waitFor(async () => (await statusOf(program)) === says, 20), `status: ${await statusOf(program)}`);
                const frames = await program.frames();
                await sleep(500);
                assert.equal(await statusOf(program), says);
                assert.doesNotMatch(await program.Page.locator("main").innerText(), /Loading|Running/);
                assert.equal(await program.frames(), frames);
                assert.deepEqual(program.Dialogs, []);
                if (options.Instrument) assert.equal((await program.log()).at(-1), "crash");
            }));
    }

    // An error of another script on the page (an embedding page's own, thrown and rejected) is
    // not the program's: while the program loads and while it runs, the status line goes on
    // saying what the program does.
    test("another script's errors on the page: the program loads and runs on, and says so", () => {
        let release;
        const held = new Promise((resolve) => (release = resolve));
        let requested;
        const asked = new Promise((resolve) => (requested = resolve));
        const answer = (path, request, response) => {
            if (path !== "/starfield.wasm" || request.method !== "GET" || release === null) return false;
            requested();
            held.then(() => response.writeHead(200, { "Content-Type": Types[".wasm"] }).end(readFileSync(join(Folder, "starfield.wasm"))));
            return true;
        };
        const otherErrors = (program) =>
            program.Page.evaluate(() => {
                setTimeout(() => {
                    throw new Error("the embedding page's own");
                });
                Promise.reject(new Error("the embedding page's own"));
            });
        return withProgram({ Answer: answer }, async (program) => {
            await asked;
            await otherErrors(program);
            await sleep(500);
            assert.equal(await statusOf(program), "Loading the program…");
            release();
            release = null;
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
            await otherErrors(program);
            const frames = await program.frames();
            await sleep(500);
            assert.equal(await statusOf(program), `Running. ${Keys}`);
            assert.ok((await program.frames()) > frames);
        });
    });

    // While star.bmp is on its way the page says what it waits for, and how much has come.
    test("a slow star.bmp: the status line says what has come of it", () => {
        let finish;
        const answer = answerStar((response) => {
            response.writeHead(200, { "Content-Type": "image/bmp", "Content-Length": Star.length });
            response.write(Star.subarray(0, 6000));
            finish = () => response.end(Star.subarray(6000));
        });
        return withProgram({ Answer: answer }, async (program) => {
            assert.ok(await program.waitFor(async () => /^Loading star\.bmp: 6 kB of 12 kB…$/.test(await statusOf(program)), 10),
                `status: ${await statusOf(program)}`);
            await sleep(1000);
            assert.equal(await program.frames(), 0);
            finish();
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
            assert.equal(await statusOf(program), `Running. ${Keys}`);
            assert.ok(!program.Console.some((line) => line.startsWith("starfield: ")));
        });
    });

    // A large star.bmp goes into the program's file system as it arrives: the page holds it
    // once (an extra copy would double the peak), and the texture is made from it.
    test("a large star.bmp is streamed: the page holds it once", () => {
        const large = blackBitmap(8192);
        const answer = answerStar((response) => {
            response.writeHead(200, { "Content-Type": "image/bmp", "Content-Length": large.length });
            response.end(large);
        });
        return withProgram({ Answer: answer }, async (program) => {
            let peak = 0;
            let drawn = null;
            const end = Date.now() + 60000;
            while (Date.now() < end && (drawn === null || Date.now() < drawn + 1000)) {
                peak = Math.max(peak, await program.memory());
                if (drawn === null && (await program.frames()) >= 3) drawn = Date.now();
                await sleep(100);
            }
            assert.ok(drawn !== null, "no frames");
            assert.ok(!program.Console.some((line) => line.startsWith("starfield: ")), program.Console.join(" / "));
            assert.ok(peak < large.length * 1.5, `peak ${peak} bytes for a file of ${large.length}`);
        });
    });

    // The page asks only for its own folder's files, by relative addresses: served from a
    // folder deep inside a site it runs as at the root.
    test("deployed under a sub-path, the page runs with its star.bmp", () => {
        const deep = "/a/deep/path/";
        const answer = (path, request, response) => {
            if (!path.startsWith(deep)) return false;
            const file = join(Folder, path.slice(deep.length) || "index.html");
            response.writeHead(200, { "Content-Type": Types[extname(file)] });
            response.end(readFileSync(file));
            return true;
        };
        return withProgram({ Answer: answer, Path: deep.slice(1) }, async (program) => {
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
            assert.equal(await statusOf(program), `Running. ${Keys}`);
            const own = ["", "favicon.png", "star.bmp", "starfield.js", "starfield.wasm"].map((file) => deep + file);
            assert.deepEqual(program.Requests.filter((path) => !own.includes(path)), []);
        });
    });

    // Opened from a file the page cannot load its program: it says so, and how to serve it,
    // and loads nothing. With JavaScript off it says what it needs.
    test("opened from a file, the page says it must be served, and how", async () => {
        const browser = await launchBrowser();
        try {
            const page = await browser.newPage();
            const errors = [];
            page.on("pageerror", (error) => errors.push(error.message));
            await page.goto(pathToFileURL(join(Folder, "index.html")).href);
            const status = await page.locator("#status").textContent();
            assert.match(status, /^This page must be served by a web server: .* scripts\/run-web serves it; or serve this folder with any static web server/);
            assert.equal(await page.evaluate(() => document.querySelectorAll("script[src]").length), 0);
            assert.deepEqual(errors, []);
        } finally {
            await browser.close();
        }
    });
    test("with JavaScript off, the page says what it needs", async () => {
        const browser = await launchBrowser();
        try {
            const context = await browser.newContext({ javaScriptEnabled: false });
            const page = await context.newPage();
            const server = await serve(Folder, 0);
            try {
                await page.goto(address(server));
                assert.match(await page.locator("main").innerText(), /needs JavaScript and WebGL: allow JavaScript for this page/);
            } finally {
                server.close();
            }
        } finally {
            await browser.close();
        }
    });

    // Everything comes from the page's own folder, the page, script and module compressed, and
    // once loaded the program runs on with the network gone. The page keeps its title; the
    // canvas is named for what it shows, and the page's icon is the program's.
    test("loads only from its own folder, compressed, and runs on offline", () =>
        withProgram({}, async (program) => {
            const others = [];
            program.Page.on("request", (request) => {
                if (!request.url().startsWith("http://127.0.0.1:")) others.push(request.url());
            });
            const encodings = {};
            program.Page.on("response", async (response) => {
                encodings[new URL(response.url()).pathname] = (await response.allHeaders())["content-encoding"] ?? "none";
            });
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
            const own = ["/", "/favicon.png", "/star.bmp", "/starfield.js", "/starfield.wasm"];
            assert.deepEqual([...new Set(program.Requests)].filter((path) => !own.includes(path)), []);
            for (const path of ["/", "/star.bmp", "/starfield.js", "/starfield.wasm"]) assert.ok(program.Requests.includes(path), path);
            await program.Context.setOffline(true);
            const frames = await program.frames();
            assert.ok(await program.waitFor(async () => (await program.frames()) > frames + 30, 5));
            assert.deepEqual(others, []);
            assert.equal(await program.Page.title(), "starfield");
            assert.equal(await program.Page.getByRole("img", { name: /^starfield: / }).count(), 1);
            await program.Context.setOffline(false);
            const icon = await program.Page.evaluate(async () => {
                const response = await fetch(document.querySelector("link[rel=icon]").href);
                return [response.headers.get("Content-Type"), Array.from(new Uint8Array(await response.arrayBuffer()))];
            });
            assert.equal(icon[0], "image/png");
            assert.ok(Buffer.from(icon[1]).equals(readFileSync(Icon)), "the icon is not the program's");
            const page = await program.Page.reload();
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 1));
            assert.equal(page.status(), 200);
            assert.deepEqual(
                ["/", "/starfield.js", "/starfield.wasm", "/star.bmp"].map((path) => encodings[path]),
                ["gzip", "gzip", "gzip", "none"]);
        }));
});
