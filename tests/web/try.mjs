import { chromium } from "playwright-core";
import { serve, address } from "/work/wt-20/tests/web/serve.mjs";
const server = await serve(process.argv[2]);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true,
  args: ["--no-sandbox", "--enable-unsafe-swiftshader", "--use-angle=swiftshader"] });
const page = await browser.newPage({ viewport: { width: 800, height: 600 }, deviceScaleFactor: Number(process.argv[3] ?? 1) });
page.on("console", m => console.log("console:", m.type(), m.text()));
page.on("dialog", d => { console.log("dialog:", JSON.stringify(d.message())); d.accept(); });
page.on("pageerror", e => console.log("pageerror:", e.message));
await page.addInitScript(() => {
  window.frames_ = 0; window.calls_ = [];
  window.Module = { instantiateWasm(imports, done) {
      for (const mod of Object.values(imports)) for (const [k, f] of Object.entries(mod)) {
        if (typeof f !== "function") continue;
        if (/^_(gl|glu)[A-Z]/.test(f.name)) mod[k] = function(...a) { if (window.frames_ < 3) window.calls_.push(f.name.slice(1) + "(" + a.join(", ") + ")"); return f.apply(this, a); };
        else if (f.name === "_eglSwapBuffers") mod[k] = function(...a) { window.frames_++; window.calls_.push("swap"); return f.apply(this, a); };
      }
      WebAssembly.instantiateStreaming(fetch("starfield.wasm"), imports).then(r => done(r.instance, r.module));
      return {};
  }, onExit(code) { window.exitCode_ = code; } };
});
const t0 = Date.now();
await page.goto(address(server));
await page.waitForFunction(() => window.frames_ > 0, null, { timeout: 10000 });
console.log("first frame after", Date.now() - t0, "ms");
await page.waitForTimeout(1000);
console.log("frames in ~1s", await page.evaluate(() => window.frames_));
console.log("drawable", await page.evaluate(() => [Module.canvas.width, Module.canvas.height, Module.canvas.style.width, document.hasFocus(), document.activeElement.id]));
console.log((await page.evaluate(() => window.calls_)).slice(0, 40).join("\n"));
await page.keyboard.press("Escape");
await page.waitForTimeout(500);
console.log("exit", await page.evaluate(() => [window.exitCode_, document.getElementById("status").textContent]));
await browser.close(); server.close();
