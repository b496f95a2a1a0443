// The browser build's window behaviour, in Debian's headless Chromium: the probe's page (the
// program as shipped plus the window tests' hooks) at device pixel ratios 1 and 2, steered
// with the browser's own keyboard and focus and watched through the probe's log, the GL calls
// the page records and the page itself.
//
//   STARFIELD_WEB_PROBE   the probe's folder (build-web/starfield/probe-site)

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { launchBrowser, openProgram } from "./page.mjs";

const Folder = process.env.STARFIELD_WEB_PROBE;
const Log = { STARFIELD_PROBE_LOG: "/probe.log" };
const Ratios = [1, 2];
// Far above what the page's main thread uses on its own in 1.5 s with the program asleep (about
// 10 ms), far below a loop that draws (about 0.17 s at 60 frames a second) or spins (1.5 s).
const IdleWork = 0.05;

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

// "swap N spin=.. tilt=.. distance=.. mirror=.." lines of the probe's log, as values.
function swaps(Log_) {
    return Log_.filter((line) => line.startsWith("swap ")).map((line) => {
        const fields = Object.fromEntries(line.split(" ").slice(2).map((field) => field.split("=")));
        return { Number: Number(line.split(" ")[1]), ...Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, Number(v)])) };
    });
}
const lastSwap = async (program) => swaps(await program.log()).at(-1);
const count = (Log_, Line) => Log_.filter((line) => line === Line).length;
const countPrefix = (Log_, Prefix) => Log_.filter((line) => line.startsWith(Prefix)).length;

// The drawing calls of a recorded frame, read back as the scene's parameters.
function frameScene(Calls) {
    const tilt = Calls.find((call) => call[0] === "glRotatef" && call[2] === 1 && call[3] === 0);
    const distance = Calls.find((call) => call[0] === "glTranslatef" && call[1] === 0 && call[2] === 0);
    return { Tilt: tilt?.[1], Distance: distance?.[3], Squares: Calls.filter((call) => call[0] === "glBegin").length };
}

describe("start-up", () => {
    // The constructor installs the idle handler and CreateForm sets FormMain before OnCreate
    // fires; OnCreate runs once, first, and nothing is reported.
    test("FormCreate runs once, first, with the idle handler and FormMain set", () =>
        withProgram({}, async (program) => {
            assert.ok(await program.waitFor(async () => (await program.frames()) > 0));
            const log = await program.log();
            assert.equal(log[0], "handler OnCreate idle=1 formmain=1");
            assert.equal(countPrefix(log, "handler OnCreate"), 1);
            assert.equal(countPrefix(log, "box "), 0);
            assert.deepEqual(program.Dialogs, []);
        }));

    // Each failing step of FormCreate gives its messages, once each, in order, as blocking
    // dialogs with the desktop's texts (caption, a blank line, the text), and start-up goes on
    // into a loop that sleeps, as there is no context to draw with: no frames and no work, but
    // events are still handled.
    const failures = [
        ["ChoosePixelFormat", true, [["Error", "ChoosePixelFormat failed"], ["starfield", ":-)~ hRC == NULL"]]],
        ["SetPixelFormat", true, [["Error", "SetPixelFormat failed"], ["starfield", ":-)~ hRC == NULL"]]],
        ["CreateRenderContext", true, [["starfield", ":-)~ hRC == NULL"]]],
        ["MakeCurrent", true, [["starfield", "Could not MakeCurrent"]]],
        ["CreateRenderContext", false, [["starfield", ":-)~ hRC == NULL"], ["starfield", "GL initialization failed."]]],
    ];
    for (const [step, withBitmap, boxes] of failures) {
        test(`${step} failing${withBitmap ? "" : " without star.bmp"} is reported in dialogs and the loop sleeps`, () =>
            withProgram({ Env: { STARFIELD_PROBE_FAIL: step }, Star: withBitmap ? null : "missing" }, async (program) => {
                assert.ok(await program.waitFor(async () => program.Dialogs.length === boxes.length && (await program.asleep())),
                    `dialogs: ${program.Dialogs}`);
                const log = await program.log();
                assert.deepEqual(log.filter((line) => line.startsWith("box ")), boxes.map(([c, t]) => `box ${c}|${t}`));
                assert.deepEqual(program.Dialogs, boxes.map(([c, t]) => `${c}\n\n${t}`));
                const busy = await program.threadTime();
                await sleep(1500);
                const worked = (await program.threadTime()) - busy;
                assert.ok(worked < IdleWork, `the page worked ${worked} s in 1.5 s with nothing to draw`);
                assert.equal(countPrefix(await program.log(), "swap "), 0, "frames presented with no context");
                await program.press("F1");
                assert.ok(await program.waitFor(async () => count(await program.log(), "handler OnKeyDown") === 1, 5),
                    "the sleeping loop does not handle events");
            }));
    }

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
    for (const ratio of Ratios) {
        // The canvas is the stored 648x507 in CSS pixels; the drawable follows the device pixel
        // ratio, and the viewport and projection cover all of it.
        test(`at device pixel ratio ${ratio} the picture fills a drawable of ${648 * ratio}x${507 * ratio}`, () =>
            withProgram({ Ratio: ratio, Record: 2 }, async (program) => {
                assert.ok(await program.waitFor(async () => (await program.frames()) >= 2));
                const canvas = await program.Page.evaluate(() => {
                    const box = Module.canvas.getBoundingClientRect();
                    return [box.width, box.height, Module.canvas.width, Module.canvas.height];
                });
                assert.deepEqual(canvas, [648, 507, 648 * ratio, 507 * ratio]);
                const [startup] = await program.calls();
                assert.deepEqual(startup.find((call) => call[0] === "glViewport"), ["glViewport", 0, 0, 648 * ratio, 507 * ratio]);
                assert.equal(startup.find((call) => call[0] === "gluPerspective")[2], (648 * ratio) / (507 * ratio));
            }));
    }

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

    // With the focus elsewhere (in another frame of the page) no frame is drawn and the page
    // does no work for the program; with the focus back the animation goes on from where it
    // stopped, one pass on.
    test("focus elsewhere stops the frames and the work; back, they go on from where they stopped", () =>
        withProgram({}, async (program) => {
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 5));
            await program.focusElsewhere();
            assert.ok(await program.waitFor(() => program.asleep(), 5), "the loop does not sleep");
            const stopped = await lastSwap(program);
            const busy = await program.threadTime();
            await sleep(1500);
            assert.deepEqual(await lastSwap(program), stopped, "frames while the focus is elsewhere");
            const worked = (await program.threadTime()) - busy;
            assert.ok(worked < IdleWork, `the page worked ${worked} s in 1.5 s with the focus elsewhere`);
            await program.focusCanvas();
            assert.ok(await program.waitFor(async () => (await lastSwap(program)).Number > stopped.Number, 5),
                "no frames once the focus is back");
            const next = swaps(await program.log()).find((swap) => swap.Number === stopped.Number + 1);
            assert.ok(Math.abs(next.spin - stopped.spin - 0.5) < 1e-3, `spin ${stopped.spin} then ${next.spin}`);
        }));
});

describe("keys", () => {
    // Each steering key, modifiers or not, changes its parameter by one step in the next frame
    // (read from the frame's GL calls); held, it steps once for every repeat the browser sends.
    // The browser's own use of the key is prevented.
    const keys = [
        ["ArrowUp", 1, { Tilt: -0.5 }],
        ["ArrowDown", 1, { Tilt: 0.5 }],
        ["PageUp", 1, { Distance: -0.2 }],
        ["PageDown", 1, { Distance: 0.2 }],
        ["F1", 1, { Squares: 50 }],
        ["Shift+ArrowUp", 1, { Tilt: -0.5 }],
        ["Control+PageDown", 1, { Distance: 0.2 }],
        ["ArrowUp", 5, { Tilt: -2.5 }],
    ];
    for (const [key, repeats, change] of keys) {
        test(`${key}${repeats > 1 ? ` held for ${repeats} repeats` : ""} steps ${Object.keys(change)[0]} by ${Object.values(change)[0]}`, () =>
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
                if (repeats > 1) await program.hold(key, repeats);
                else await program.press(key);
                assert.ok(await program.waitFor(async () => count(await program.log(), "handler OnKeyDown") >= repeats, 5));
                const after = await program.frames();
                assert.ok(await program.waitFor(async () => (await program.frames()) > after + 1, 5));
                const calls = await program.calls();
                const [was, now] = [frameScene(calls[before - 1]), frameScene(calls[after + 1])];
                for (const [name, step] of Object.entries(change))
                    assert.ok(Math.abs(now[name] - was[name] - step) < 1e-4, `${name}: ${was[name]} then ${now[name]}`);
                const prevented = await program.state("Prevented");
                assert.ok(prevented.length >= repeats && prevented.every(Boolean), `default actions: ${prevented}`);
            }));
    }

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
            assert.match(status, /program has ended/);
        }));
});

describe("the page", () => {
    // Everything comes from the page's own folder, and once loaded the program runs on with
    // the network gone. The page keeps its title.
    test("loads only from its own folder and runs on offline", () =>
        withProgram({}, async (program) => {
            const others = [];
            program.Page.on("request", (request) => {
                if (!request.url().startsWith("http://127.0.0.1:")) others.push(request.url());
            });
            assert.ok(await program.waitFor(async () => (await program.frames()) >= 3));
            assert.deepEqual([...program.Requests].sort(), ["/", "/star.bmp", "/starfield.js", "/starfield.wasm"]);
            await program.Context.setOffline(true);
            const frames = await program.frames();
            assert.ok(await program.waitFor(async () => (await program.frames()) > frames + 30, 5));
            assert.deepEqual(others, []);
            assert.equal(program.Requests.length, 4);
            assert.equal(await program.Page.title(), "starfield");
        }));
});
