import { chromium } from "playwright-core";
import { serve, address } from "/work/wt-20/tests/web/serve.mjs";
const server = await serve(process.argv[2]);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true,
  args: ["--no-sandbox", "--enable-unsafe-swiftshader"] });
const page = await browser.newPage({ viewport: { width: 800, height: 600 }, deviceScaleFactor: Number(process.argv[3] ?? 1) });
page.on("console", m => console.log("console:", m.type(), m.text()));
page.on("dialog", d => { console.log("dialog:", JSON.stringify(d.message())); d.accept(); });
page.on("pageerror", e => console.log("pageerror:", e.message));
await page.addInitScript(({ fail }) => {
  window.Module = { preRun: [() => { ENV.STARFIELD_PROBE_LOG = "/probe.log"; ENV.STARFIELD_PROBE_FAIL = fail; }], onExit(code) { window.exitCode_ = code; } };
}, { fail: process.argv[4] ?? "" });
const log = () => page.evaluate(() => { try { return FS.readFile("/probe.log", { encoding: "utf8" }); } catch (e) { return "no log " + e; } });
await page.goto(address(server));
await page.waitForTimeout(1000);
await page.keyboard.press("ArrowUp");
await page.keyboard.press("F1");
await page.waitForTimeout(300);
await page.keyboard.press("Escape");
await page.waitForTimeout(500);
const l = (await log()).split("\n"); console.log(l.slice(0, 8).join("\n")); console.log("..."); console.log(l.slice(-12).join("\n"));
console.log("exit", await page.evaluate(() => [window.exitCode_, document.getElementById("status").textContent, Module.canvas.width, Module.canvas.height]));
await browser.close(); server.close();
