// Drives the browser build in Debian's own headless Chromium (no browser is downloaded): opens
// a build's folder in a page, with the program's GL calls recorded, its probe log and exit
// status read back, its message boxes answered, and keys and focus given through the browser's
// own input. Used by the browser tests, the trace comparison and the benchmarks.

import { chromium } from "playwright-core";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { address, serve } from "./serve.mjs";

export const ChromiumPath = process.env.STARFIELD_CHROMIUM ?? "/usr/bin/chromium";

// One headless Chromium. Uncapped: frames as fast as the page draws them, not at the display's
// 60 a second. The sandbox needs user namespaces, which root does not get.
export async function launchBrowser({ Uncapped = false } = {}) {
    const args = ["--enable-unsafe-swiftshader", "--use-angle=swiftshader", "--disable-background-timer-throttling"];
    if (Uncapped) args.push("--disable-gpu-vsync", "--disable-frame-rate-limit");
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    return chromium.launch({ executablePath: ChromiumPath, headless: true, args });
}

// The GL and GLU functions the native tests' recorder stands in for, read from its source: the
// program's own GL calls. Those outside it (the platform's queries through SDL's function
// lookup, which go to the real GL natively too) are not recorded here either.
export const RecordedFunctions = [
    ...readFileSync(fileURLToPath(new URL("../support/GLRecorder.cpp", import.meta.url)), "utf8").matchAll(
        /Record\("(\w+)"/g),
].map((match) => match[1]);

// Runs in the page before its own scripts, with openProgram's Record, Env, LogToConsole and
// Instrument, and the GL Functions to record.
function pageSetUp(Settings) {
    const state = (window.starfieldTest = {
        Frames: 0,
        Calls: [[]],
        Exit: null,
        FirstFrameAt: null,
        Alerts: [],
        // How often the page has run the program's code from its event loop (a timer, an
        // animation frame, an event, a wait coming back): the page's wake-ups for the program.
        Entries: 0,
    });
    // SDL's message boxes are alert(): each one's frame count as it came up, and when it went.
    const alert = window.alert.bind(window);
    window.alert = (message) => {
        const entry = { Frames: state.Frames, Dismissed: null };
        state.Alerts.push(entry);
        alert(message);
        entry.Dismissed = performance.now();
    };
    // The program's imports are known by their functions' names, which the browser build's own
    // JavaScript gives its GL functions and the swap (the imports' own names are minified).
    const wrap = (name, call) => {
        if (name === "eglSwapBuffers")
            return function (...args) {
                if (state.Frames === 0) state.FirstFrameAt = performance.now();
                state.Frames++;
                if (state.Frames < Settings.Record) state.Calls.push([]);
                return call.apply(this, args);
            };
        if (Settings.Record === 0 || !Settings.Functions.includes(name)) return call;
        return function (...args) {
            if (state.Frames < Settings.Record) {
                const call_ = [name, ...args];
                if (name === "glTexImage2D")
                    call_.splice(9, 1, Array.from(Module.HEAPU8.subarray(args[8], args[8] + args[3] * args[4] * 3)));
                if (name === "glLightfv") call_.splice(3, 1, ...Module.HEAPF32.subarray(args[2] >> 2, (args[2] >> 2) + 4));
                if (name === "glGenTextures") call_.splice(2, 1);
                state.Calls[state.Frames].push(call_);
                const result = call.apply(this, args);
                if (name === "glGenTextures") state.TextureName = Module.HEAPU32[args[1] >> 2];
                return result;
            }
            return call.apply(this, args);
        };
    };
    window.Module = {
        preRun: [
            () => {
                for (const [name, value] of Object.entries(Settings.Env)) Module.ENV[name] = value;
                if (!Settings.LogToConsole) return;
                // Each line the probe writes to its log goes to the console too, which reaches
                // the driver even while a message box blocks the page.
                const write = Module.FS.write;
                Module.FS.write = function (stream, buffer, offset, length, ...rest) {
                    if (stream.path === "/probe.log")
                        for (const line of new TextDecoder().decode(buffer.subarray(offset, offset + length)).split("\n"))
                            if (line !== "") console.log("starfield-probe-log: " + line);
                    return write.call(this, stream, buffer, offset, length, ...rest);
                };
            },
        ],
        onExit: (status) => {
            state.Exit = status;
            console.log("starfield-exit: " + status);
        },
        instantiateWasm(imports, done) {
            for (const table of Object.values(imports))
                for (const [key, value] of Object.entries(table))
                    if (typeof value === "function") table[key] = wrap(value.name, value);
            // Each call into the program's code that is not made from inside it is one entry.
            let depth = 0;
            const entered = (call) =>
                function (...args) {
                    if (depth++ === 0) state.Entries++;
                    try {
                        return call.apply(this, args);
                    } finally {
                        depth--;
                    }
                };
            WebAssembly.instantiateStreaming(fetch("starfield.wasm"), imports).then((result) => {
                // The page calls back into the program through its exports and through its table
                // of functions (the callbacks SDL hands the page).
                const exports = {};
                for (const [key, value] of Object.entries(result.instance.exports)) {
                    if (typeof value === "function") exports[key] = entered(value);
                    else if (value instanceof WebAssembly.Table)
                        exports[key] = new Proxy(value, {
                            get(table, name) {
                                if (name === "get")
                                    return (index) => {
                                        const call = table.get(index);
                                        return typeof call === "function" ? entered(call) : call;
                                    };
                                const member = table[name];
                                return typeof member === "function" ? member.bind(table) : member;
                            },
                        });
                    else exports[key] = value;
                }
                done({ exports }, result.module);
            });
            return {};
        },
    };
    if (!Settings.Instrument) delete window.Module.instantiateWasm;
}

// The program's page from Folder, served on 127.0.0.1. Options:
//   Ratio       the device pixel ratio (1)
//   Record      keep the GL calls of the first Record frames (0: none)
//   Env         environment variables for the program, e.g. the probe's
//   Star        "missing" (the server has none), a Buffer to serve in its place, or the folder's
//   Dialogs     answer message boxes (true); each one's text is kept either way
//   Viewport    the page's viewport in CSS pixels ({ width: 800, height: 640 })
//   Answer      (path, request, response) => true where the test's server answers a request
//               itself (a failing or slow server)
//   Path        the page's path on the server ("": the folder is the server's root)
//   LogToConsole  the probe's log lines go to the console too, as "starfield-probe-log: LINE"
//   Instrument  record and count through the module's imports and exports (true); false leaves
//               the module's loading to the runtime, as for a person (its failures included)
export async function openProgram(Browser, Folder, Options = {}) {
    const { Ratio = 1, Record = 0, Env = {}, Star = null, Dialogs = true, LogToConsole = false } = Options;
    const { Instrument = true } = Options;
    const { Viewport = { width: 800, height: 640 }, Answer = () => false, Path = "" } = Options;
    const requests = [];
    const server = await serve(Folder, 0, (path, request, response) => {
        requests.push(path);
        return Answer(path, request, response);
    });
    const context = await Browser.newContext({ viewport: Viewport, deviceScaleFactor: Ratio });
    const page = await context.newPage();
    const program = new Program(server, context, page, requests);
    page.on("console", (message) => program.Console.push(message.text()));
    page.on("pageerror", (error) => program.Console.push("page error: " + error.message));
    page.on("dialog", async (dialog) => {
        program.Dialogs.push(dialog.message());
        if (Dialogs) await dialog.accept();
    });
    if (Star === "missing") await page.route("**/star.bmp", (route) => route.fulfill({ status: 404, body: "" }));
    else if (Star !== null) await page.route("**/star.bmp", (route) => route.fulfill({ status: 200, body: Star }));
    await page.addInitScript(pageSetUp, { Record, Env, Functions: RecordedFunctions, LogToConsole, Instrument });
    program.LoadStarted = Date.now();
    await page.goto(address(server) + Path);
    return program;
}

export class Program {
    constructor(Server, Context, Page, Requests) {
        this.Server = Server;
        this.Context = Context;
        this.Page = Page;
        this.Requests = Requests;
        this.Console = [];
        this.Dialogs = [];
    }

    state(Expression) {
        return this.Page.evaluate(`window.starfieldTest.${Expression}`);
    }
    frames() {
        return this.state("Frames");
    }
    exitStatus() {
        return this.state("Exit");
    }
    // The recorded calls, frame by frame: entry 0 holds the calls before the first swap.
    calls() {
        return this.state("Calls");
    }

    // True while the program waits for an event: its loop asleep, waiting on the page.
    asleep() {
        return this.Page.evaluate(() => Boolean(Module.starfieldWake));
    }

    // Counts the page's animation frames from now on, in starfieldTest.AnimationFrames.
    countAnimationFrames() {
        return this.Page.evaluate(() => {
            const state = window.starfieldTest;
            state.AnimationFrames = 0;
            const count = () => {
                state.AnimationFrames++;
                requestAnimationFrame(count);
            };
            requestAnimationFrame(count);
        });
    }

    // The processor time the page's main thread has used, in seconds (Chromium's own counter): CPU
    // time, so a loaded machine does not inflate it.
    async threadTime() {
        this.Cdp ??= await this.Context.newCDPSession(this.Page);
        await this.Cdp.send("Performance.enable");
        const { metrics } = await this.Cdp.send("Performance.getMetrics");
        return metrics.find((metric) => metric.name === "ThreadTime").value;
    }

    // How often the page has run the program's code from its event loop so far.
    entries() {
        return this.state("Entries");
    }

    // The page's JavaScript memory in bytes: the heap's used size plus the array buffers'
    // backing stores (where fetched files, the program's file system and its memory live).
    async memory() {
        this.Cdp ??= await this.Context.newCDPSession(this.Page);
        const { usedSize, backingStorageSize } = await this.Cdp.send("Runtime.getHeapUsage");
        return usedSize + backingStorageSize;
    }

    // The probe's log (STARFIELD_PROBE_LOG=/probe.log), as lines.
    async log() {
        const text = await this.Page.evaluate(() => {
            try {
                return Module.FS.readFile("/probe.log", { encoding: "utf8" });
            } catch {
                return "";
            }
        });
        return text.split("\n").filter((line) => line !== "");
    }

    // Waits until Condition(this) holds, polling; false after Seconds.
    async waitFor(Condition, Seconds = 20) {
        const end = Date.now() + Seconds * 1000;
        while (Date.now() < end) {
            if (await Condition(this)) return true;
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
        return false;
    }

    // Keys as a person types them on the canvas: Playwright's names ("ArrowUp", "Shift+PageDown").
    async press(Key, Times = 1) {
        for (let i = 0; i < Times; ++i) await this.Page.keyboard.press(Key);
    }

    // Focus moves into a frame of the page and back to the canvas by clicks, as a person moves
    // it: the page's window loses the focus, then gets it again.
    async focusElsewhere() {
        await this.Page.evaluate(() => {
            if (document.getElementById("elsewhere")) return;
            const frame = document.createElement("iframe");
            frame.id = "elsewhere";
            frame.srcdoc = "<input id=field>";
            document.body.append(frame);
            return new Promise((resolve) => frame.addEventListener("load", resolve));
        });
        await this.Page.frameLocator("#elsewhere").locator("#field").click();
    }
    async focusCanvas() {
        await this.Page.locator("#canvas").click();
    }

    async close() {
        await this.Context.close();
        await new Promise((resolve) => this.Server.close(resolve));
    }
}

// The GLRecorder's text for one recorded call: floats with 9 significant digits, doubles with
// 17, enums by name, as the native recorder prints them.
const DoubleArguments = { gluPerspective: [0, 1, 2, 3], glClearDepth: [0] };
const FloatFunctions = new Set(["glTranslatef", "glRotatef", "glTexCoord2f", "glVertex3f", "glClearColor", "glLightfv"]);
const EnumNames = {
    0x0de1: "GL_TEXTURE_2D", 0x0007: "GL_QUADS", 0x1701: "GL_PROJECTION", 0x1700: "GL_MODELVIEW",
    0x1907: "GL_RGB", 0x1401: "GL_UNSIGNED_BYTE", 0x2801: "GL_TEXTURE_MIN_FILTER",
    0x2800: "GL_TEXTURE_MAG_FILTER", 0x2600: "GL_NEAREST", 0x1d01: "GL_SMOOTH",
    0x0c50: "GL_PERSPECTIVE_CORRECTION_HINT", 0x1102: "GL_NICEST", 0x4001: "GL_LIGHT1",
    0x1200: "GL_AMBIENT", 0x1201: "GL_DIFFUSE", 0x1203: "GL_POSITION", 0x0302: "GL_SRC_ALPHA",
    0x0001: "GL_ONE", 0x0be2: "GL_BLEND", 0x4100: "GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT",
};
const EnumArguments = {
    glBindTexture: [0], glBegin: [0], glClear: [0], glMatrixMode: [0], glEnable: [0], glShadeModel: [0],
    glHint: [0, 1], glBlendFunc: [0, 1], glLightfv: [0, 1], glTexParameteri: [0, 1, 2],
    glTexImage2D: [0, 6, 7],
};

// C's %.*g, for a value that is exactly a float or a double.
export function formatG(Value, Digits) {
    if (Value === 0) return Object.is(Value, -0) ? "-0" : "0";
    const exponent = Number(Value.toExponential(Digits - 1).split("e")[1]);
    const trim = (text) => (text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text);
    if (exponent < -4 || exponent >= Digits) {
        const [mantissa, power] = Value.toExponential(Digits - 1).split("e");
        const magnitude = Math.abs(Number(power));
        return `${trim(mantissa)}e${power[0] === "-" ? "-" : "+"}${magnitude < 10 ? "0" : ""}${magnitude}`;
    }
    return trim(Value.toFixed(Digits - 1 - exponent));
}

export function callText(Call) {
    const [name, ...args] = Call;
    const shown = args.filter((arg) => !Array.isArray(arg));
    const enums = EnumArguments[name] ?? [];
    const doubles = DoubleArguments[name] ?? [];
    const text = shown.map((arg, i) => {
        if (enums.includes(i)) return EnumNames[arg] ?? "0x" + arg.toString(16).toUpperCase();
        if (doubles.includes(i)) return formatG(arg, 17);
        if (FloatFunctions.has(name)) return formatG(arg, 9);
        return String(arg);
    });
    return `${name}(${text.join(", ")})`;
}

// A valid 24-bit bitmap of Side x Side black pixels: a header and zeroed rows.
export function blackBitmap(Side) {
    const rowBytes = Math.ceil((Side * 3) / 4) * 4;
    const bytes = Buffer.alloc(54 + rowBytes * Side);
    bytes.write("BM", 0, "latin1");
    bytes.writeUInt32LE(bytes.length, 2);
    bytes.writeUInt32LE(54, 10);
    bytes.writeUInt32LE(40, 14);
    bytes.writeInt32LE(Side, 18);
    bytes.writeInt32LE(Side, 22);
    bytes.writeUInt16LE(1, 26);
    bytes.writeUInt16LE(24, 28);
    return bytes;
}

export function readLines(Path) {
    return readFileSync(Path, "utf8").split("\n").filter((line) => line !== "");
}
