// The browser build's figures, printed as "RESULT KEY VALUE" lines for bench/web.sh:
//   - frames a second, uncapped, of the program's loop and of a bare loop in the same page
//     (FrameBench.cpp), in pairs of stretches, and the program's frame time over the bare
//     loop's;
//   - the time from the start of the page's load to the program's first presented frame;
//   - the folder's size, as it is and as gzip sends it.
//
//   node bench/web/bench.mjs SITE FRAMES_SITE [PAIRS] [FRAMES] [LOADS]

import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

import { launchBrowser, openProgram } from "../../tests/web/page.mjs";

const [site, framesSite, pairs = "20", framesPerStretch = "100", loads = "10"] = process.argv.slice(2);
const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const result = (key, value) => console.log(`RESULT ${key} ${value}`);

// The frame loops of FrameBench.cpp in an uncapped page; its RESULT lines as it prints them.
const uncapped = await launchBrowser({ Uncapped: true });
const frames = await openProgram(uncapped, framesSite, {
    Env: { STARFIELD_BENCH_FRAMES: framesPerStretch, STARFIELD_BENCH_REPS: pairs },
});
const ended = await frames.waitFor(async () => (await frames.exitStatus()) !== null, 600);
await frames.close();
await uncapped.close();
for (const line of frames.Console) if (line.startsWith("pair ") || line.startsWith("RESULT ")) console.log(line);
if (!ended) throw new Error("the frame loops did not finish");

const capped = await launchBrowser();
const firstFrames = [];
for (let load = 0; load < Number(loads); ++load) {
    const program = await openProgram(capped, site);
    if (await program.waitFor(async () => (await program.frames()) > 0, 30))
        firstFrames.push(await program.state("FirstFrameAt"));
    await program.close();
}
await capped.close();
console.log(`first frames (ms after the load began): ${firstFrames.map((ms) => ms.toFixed(0)).join(" ")}`);
result("web.first_frame_ms", median(firstFrames).toFixed(0));

let raw = 0;
let gzipped = 0;
for (const file of readdirSync(site)) {
    const bytes = readFileSync(join(site, file));
    raw += bytes.length;
    gzipped += gzipSync(bytes, { level: 9 }).length;
    console.log(`${file}: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzipped`);
}
result("web.bytes", raw);
result("web.gzip_bytes", gzipped);
