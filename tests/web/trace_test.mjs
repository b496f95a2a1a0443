// The GL calls of the browser build's first frames, start-up included, are the native build's,
// call for call and value for value: the shipped page in headless Chromium against the program
// with the tests' recording stand-in for GL (starfield_trace), run on the X server in DISPLAY.
//
//   STARFIELD_WEB_SITE      the browser build's folder (scripts/build-web prints it)
//   STARFIELD_TRACE         the native starfield_trace program
//   STARFIELD_TEST_OUTPUT   where a differing pair of records is written for a look

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { callText, launchBrowser, openProgram, readLines } from "./page.mjs";

const Site = process.env.STARFIELD_WEB_SITE;
const TraceProgram = process.env.STARFIELD_TRACE;
const Output = process.env.STARFIELD_TEST_OUTPUT ?? tmpdir();
const Frames = 12;

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// The native run's record, in a folder of its own with the project's star.bmp, or none.
function nativeRecord(TextureName, WithStar) {
    const folder = mkdtempSync(join(tmpdir(), "starfield-trace-"));
    if (WithStar) copyFileSync(join(Site, "star.bmp"), join(folder, "star.bmp"));
    const file = join(folder, "trace.txt");
    execFileSync(TraceProgram, [], {
        cwd: folder,
        timeout: 60000,
        env: { ...process.env, STARFIELD_TRACE: `${file}:${Frames}`, STARFIELD_TRACE_TEXTURE: String(TextureName) },
    });
    return readLines(file);
}

// The browser's record in the same text: texels after glTexImage2D, "swap" after each frame.
function browserRecord(Frames_) {
    const lines = [];
    for (const frame of Frames_) {
        for (const call of frame) {
            lines.push(callText(call));
            const texels = call.find(Array.isArray);
            if (texels) lines.push("texels " + Buffer.from(texels).toString("hex"));
        }
        lines.push("swap");
    }
    return lines;
}

// With star.bmp the textured field, without it the plain squares: the same calls either way.
for (const withStar of [true, false]) {
    test(`the first frames' GL calls are the native build's, call for call, ${withStar ? "with" : "without"} star.bmp`, async () => {
        const program = await openProgram(browser, Site, { Record: Frames, Star: withStar ? null : "missing" });
        assert.ok(await program.waitFor(async () => (await program.frames()) >= Frames), "too few frames drawn");
        const recorded = (await program.calls()).slice(0, Frames);
        const textureName = await program.state("TextureName");
        await program.close();
        const web = browserRecord(recorded);
        const native = nativeRecord(textureName ?? 1, withStar);
        const first = native.findIndex((line, i) => line !== web[i]);
        const name = withStar ? "textured" : "plain";
        if (first !== -1 || native.length !== web.length) {
            writeFileSync(join(Output, `trace-${name}-native.txt`), native.join("\n") + "\n");
            writeFileSync(join(Output, `trace-${name}-browser.txt`), web.join("\n") + "\n");
        }
        assert.equal(first, -1, `call ${first + 1} differs (records in ${Output}/trace-${name}-*.txt): native ` +
            `${native[first]?.slice(0, 120)}, browser ${web[first]?.slice(0, 120)}`);
        assert.equal(web.length, native.length);
        assert.equal(native.filter((line) => line === "swap").length, Frames);
    });
}
