// The browser build as the window tests' table starts a program (tests/window/BrowserDesktop.cpp):
//   node tests/web/desktop.mjs FOLDER
// opens FOLDER's page in headless Chromium and behaves as the program would on a desktop: it
// serves star.bmp from its working directory (none there: none on the server), hands the
// STARFIELD_PROBE_* variables to the program, writes the probe's log where STARFIELD_PROBE_LOG
// says and the probe's captures into its working directory, writes the program's console lines
// on standard error, and exits with the program's exit status. The desktop speaks to it through
// the folder STARFIELD_BROWSER_DESKTOP names:
//   commands   lines it appends: "press KEYS", "hold KEY SECONDS", "focus canvas",
//              "focus elsewhere", "dismiss TITLE", "cpu" (answered in the file cpu),
//              "entries" (answered in the file entries)
//   refused    why the box that is up was not dismissed: its text is not the one the program
//              logged for it ("box CAPTION|TEXT" is shown as "CAPTION", a blank line, "TEXT")
//   window     written once the program's loop runs (its window shown): "1"
//   dialog     "N CAPTION" for the message box that is up, the Nth the page has shown; empty
//              when none
//   cpu        the processor time the page's main thread has used, in seconds, as last asked
//   entries    how often the page has run the program's code from its event loop, as last asked
//   held       how many key downs the last "hold" sent, the first and its repeats

import { appendFileSync, existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { launchBrowser, openProgram } from "./page.mjs";

const folder = process.argv[2];
const control = process.env.STARFIELD_BROWSER_DESKTOP;
const logPath = process.env.STARFIELD_PROBE_LOG;
if (!folder || !control) {
    console.error("usage: STARFIELD_BROWSER_DESKTOP=DIR node tests/web/desktop.mjs FOLDER");
    process.exit(2);
}

// xdotool's key names, as the window tests give them, in Playwright's.
const KeyNames = { Up: "ArrowUp", Down: "ArrowDown", Prior: "PageUp", Next: "PageDown", Return: "Enter", shift: "Shift", ctrl: "Control", alt: "Alt" };
const keyName = (keys) => keys.split("+").map((key) => KeyNames[key] ?? key).join("+");

const env = {};
for (const [name, value] of Object.entries(process.env))
    if (name.startsWith("STARFIELD_PROBE_") && name !== "STARFIELD_PROBE_LOG") env[name] = value;
env.STARFIELD_PROBE_LOG = "/probe.log";
const star = existsSync("star.bmp") ? readFileSync("star.bmp") : "missing";
const captures = new Set((env.STARFIELD_PROBE_CAPTURE ?? "").split(":").pop().split(",").filter(Boolean));

const browser = await launchBrowser();
let dialog = null;
const dialogs = [];
writeFileSync(join(control, "dialog"), "");
const program = await openProgram(browser, folder, { Star: star, Env: env, Dialogs: false, LogToConsole: true });
program.Page.on("dialog", (shown) => {
    dialog = shown;
    dialogs.push(shown);
    writeFileSync(join(control, "dialog"), `${dialogs.length} ${shown.message().split("\n")[0]}`);
});

// The probe's log comes through the console line by line, even while a box blocks the page;
// a swap whose frame the probe captured waits for the capture to be copied out.
let pending = Promise.resolve();
// The last "box CAPTION|TEXT" line logged: the box that is up, as a box blocks the page.
let loggedBox = null;
program.Page.on("console", (message) => {
    const text = message.text();
    if (text.startsWith("starfield-probe-log: ")) {
        const line = text.slice("starfield-probe-log: ".length);
        if (line.startsWith("box ")) loggedBox = line;
        pending = pending.then(async () => {
            const swap = /^swap (\d+) /.exec(line);
            if (swap && captures.has(swap[1])) {
                const bytes = await program.Page.evaluate((name) => Array.from(Module.FS.readFile(name)), `/frame-${swap[1]}.ppm`);
                writeFileSync(`frame-${swap[1]}.ppm`, Buffer.from(bytes));
            }
            if (logPath) appendFileSync(logPath, line + "\n");
        }).catch((error) => process.stderr.write(`desktop: ${error}\n`));
    } else if (!/^(starfield-exit: |WARNING: using emscripten|TODO: |WebGL: |\[\.WebGL|Failed to load resource)/.test(text)) {
        process.stderr.write(text + "\n");
    }
});

let done = 0;
const run = async (command) => {
    const [verb, ...rest] = command.split(" ");
    if (verb === "press") await program.Page.keyboard.press(keyName(rest[0]));
    else if (verb === "hold") {
        const end = Date.now() + Number(rest[1]) * 1000;
        const key = keyName(rest[0]);
        // The browser's auto-repeat: a key-down every 40 ms after the first.
        let downs = 0;
        while (Date.now() < end) {
            await program.Page.keyboard.down(key);
            ++downs;
            await new Promise((resolve) => setTimeout(resolve, 40));
        }
        await program.Page.keyboard.up(key);
        writeFileSync(join(control, "held.new"), String(downs));
        renameSync(join(control, "held.new"), join(control, "held"));
    } else if (command === "focus canvas") await program.focusCanvas();
    else if (command === "focus elsewhere") await program.focusElsewhere();
    else if (verb === "cpu") {
        writeFileSync(join(control, "cpu.new"), String(await program.threadTime()));
        renameSync(join(control, "cpu.new"), join(control, "cpu"));
    } else if (verb === "entries") {
        writeFileSync(join(control, "entries.new"), String(await program.entries()));
        renameSync(join(control, "entries.new"), join(control, "entries"));
    } else if (verb === "dismiss" && dialog !== null && dialog.message().startsWith(rest.join(" ") + "\n")) {
        const [caption, ...texts] = (loggedBox ?? "box ").slice("box ".length).split("|");
        const logged = `${caption}\n\n${texts.join("|")}`;
        if (dialog.message() !== logged) {
            writeFileSync(join(control, "refused"),
                `the box says ${JSON.stringify(dialog.message())}, the program logged ${JSON.stringify(loggedBox)}`);
            return;
        }
        const shown = dialog;
        dialog = null;
        writeFileSync(join(control, "dialog"), "");
        await shown.accept();
    }
};
// Commands are taken apart from the page's state: a box blocks the page, and the command that
// dismisses it must still get through.
let busy = false;
setInterval(async () => {
    if (busy) return;
    busy = true;
    const file = join(control, "commands");
    const commands = existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
    while (done < commands.length) await run(commands[done++]).catch((error) => process.stderr.write(`desktop: ${error}\n`));
    busy = false;
}, 20);

// The page says when the program has ended. Until its window is up the page is asked ten times
// a second whether it is; afterwards nothing is asked unbidden, as each question is work in the
// page too.
program.Page.on("console", async (message) => {
    const exit = /^starfield-exit: (\d+)$/.exec(message.text());
    if (!exit) return;
    await pending;
    await browser.close();
    process.exit(Number(exit[1]));
});
while (!existsSync(join(control, "window"))) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    if (dialog === null && ((await program.asleep().catch(() => false)) || (await program.frames().catch(() => 0)) > 0))
        writeFileSync(join(control, "window"), "1");
}
