// The browser screenshot in docs/browser.md, taken from the browser build itself: the shipped page
// in headless Chromium, the mirror copies switched on with F1, photographed at about frame 750
// (the frame the desktop screenshot shows), page and all.
//
//   node tools/web_screenshot.mjs SITE OUTPUT.png     (scripts/test-web's Node packages needed)

import { launchBrowser, openProgram } from "../tests/web/page.mjs";

const [site, output] = process.argv.slice(2);
if (!site || !output) {
    console.error("usage: node tools/web_screenshot.mjs SITE OUTPUT.png");
    process.exit(2);
}
const browser = await launchBrowser({ Uncapped: true });
const program = await openProgram(browser, site);
if (!(await program.waitFor(async () => (await program.frames()) > 0, 30))) throw new Error("no frame drawn");
await program.press("F1");
await program.waitFor(async () => (await program.frames()) >= 750, 120);
// The status line as a visitor sees it while the program runs.
await program.Page.locator("main").screenshot({ path: output });
await program.close();
await browser.close();
console.log(output);
