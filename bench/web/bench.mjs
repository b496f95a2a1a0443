// The browser build's figures, printed as "RESULT KEY VALUE" lines for bench/web.sh:
//   - frames a second, uncapped, of the program's loop and of a bare loop in the same page
//     (FrameBench.cpp), in pairs of stretches, and the program's frame time over the bare
//     loop's;
//   - the time from the start of the page's load to the program's first presented frame;
//   - the page's peak JavaScript memory (array buffers included) from its load to 2 s after the
//     first frame, with the folder's star.bmp and with an 8192x8192 one (201 MB), and over the
//     same time the peak memory of the renderer process the page runs in (the tab's memory:
//     private and resident, from /proc);
//   - the folder's size, as it is and as gzip sends it.
//
//   node bench/web/bench.mjs SITE FRAMES_SITE [PAIRS] [FRAMES] [LOADS]

import { mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

import { blackBitmap, launchBrowser, openProgram } from "../../tests/web/page.mjs";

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


// The renderer process of the page's main frame, as Chromium names it in a trace of its own
// (the frames at the trace's start, each with its process); checked to be one this program
// started, through the browser it launched.
async function rendererProcess(Program) {
    const cdp = await Program.Context.newCDPSession(Program.Page);
    const events = [];
    cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
    const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
    await cdp.send("Tracing.start", {
        traceConfig: { includedCategories: ["disabled-by-default-devtools.timeline"] },
        transferMode: "ReportEvents",
    });
    await cdp.send("Tracing.end");
    await complete;
    await cdp.detach();
    const frames = events.find((event) => event.name === "TracingStartedInBrowser")?.args.data.frames ?? [];
    const pid = frames.find((frame) => frame.isOutermostMainFrame)?.processId;
    for (let ancestor = pid; ancestor > 1; ancestor = parentOf(ancestor))
        if (ancestor === process.pid) return pid;
    throw new Error(`the page's renderer (${pid}) is not a process this benchmark started`);
}
function parentOf(Pid) {
    const stat = readFileSync(`/proc/${Pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}
// A process's memory in bytes: private (its own pages, resident or swapped out: what the tab
// costs the machine, steady whatever else runs) and resident (with the pages it shares with
// Chromium's other processes and its libraries).
function processMemory(Pid) {
    const rollup = readFileSync(`/proc/${Pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))[1]) * 1024;
    return { Private: field("Private_Clean") + field("Private_Dirty") + field("Swap"), Rss: field("Rss") };
}

// The page's memory and its renderer process's, sampled every 100 ms from the start of its load
// until 2 s after its first frame; the peaks, in bytes.
async function peakMemory(Browser, Folder) {
    const program = await openProgram(Browser, Folder);
    const peak = { Js: 0, Private: 0, Rss: 0 };
    let firstFrame = null;
    try {
        const renderer = await rendererProcess(program);
        const end = Date.now() + 120000;
        while (Date.now() < end && (firstFrame === null || Date.now() < firstFrame + 2000)) {
            const { Private, Rss } = processMemory(renderer);
            peak.Js = Math.max(peak.Js, await program.memory());
            peak.Private = Math.max(peak.Private, Private);
            peak.Rss = Math.max(peak.Rss, Rss);
            if (firstFrame === null && (await program.frames()) > 0) firstFrame = Date.now();
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
    } finally {
        await program.close();
    }
    if (firstFrame === null) throw new Error(`no frame with ${Folder}/star.bmp`);
    return peak;
}

const large = mkdtempSync(join(tmpdir(), "starfield-bench-"));
try {
    for (const file of readdirSync(site)) if (file !== "star.bmp") symlinkSync(resolve(site, file), join(large, file));
    writeFileSync(join(large, "star.bmp"), blackBitmap(8192));
    const browser = await launchBrowser();
    const [small, big] = [await peakMemory(browser, site), await peakMemory(browser, large)];
    await browser.close();
    const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
    for (const [name, peak] of [["star.bmp", small], ["an 8192x8192 star.bmp", big]])
        console.log(`peak memory with ${name}: page ${mb(peak.Js)}, renderer process ${mb(peak.Private)} private, ${mb(peak.Rss)} resident`);
    result("web.memory_bytes", small.Js);
    result("web.memory_large_bytes", big.Js);
    result("web.renderer_private_bytes", small.Private);
    result("web.renderer_private_large_bytes", big.Private);
    result("web.renderer_rss_bytes", small.Rss);
    result("web.renderer_rss_large_bytes", big.Rss);
} finally {
    rmSync(large, { recursive: true, force: true });
}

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
