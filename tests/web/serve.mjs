// A static web server for a folder, on 127.0.0.1 only: what scripts/run-web, the browser tests
// and the benchmarks serve the browser build with. As a program:
//   node tests/web/serve.mjs FOLDER [PORT]     prints the address, serves until stopped
// PORT 0 (the default) takes a free one.

import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";

const Types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".bmp": "image/bmp",
    ".png": "image/png",
};

// Serves Folder; resolves to the server once it listens. OnRequest(path) sees every request.
export function serve(Folder, Port = 0, OnRequest = () => {}) {
    const root = normalize(Folder);
    const server = createServer((request, response) => {
        let path;
        try {
            path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
        } catch {
            // A malformed escape ("%zz") is the client's fault: it gets an answer, and the server
            // goes on.
            response.writeHead(400, { "Content-Type": "text/plain" }).end("bad request\n");
            return;
        }
        OnRequest(path);
        const file = normalize(join(root, path.endsWith("/") ? path + "index.html" : path));
        let stat = null;
        try {
            stat = statSync(file);
        } catch {}
        if ((file !== root && !file.startsWith(root + sep)) || stat === null || !stat.isFile()) {
            response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
            return;
        }
        response.writeHead(200, {
            "Content-Type": Types[extname(file)] ?? "application/octet-stream",
            "Content-Length": stat.size,
            "Cache-Control": "no-cache",
        });
        createReadStream(file).pipe(response);
    });
    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(Port, "127.0.0.1", () => resolve(server));
    });
}

export function address(Server) {
    return `http://127.0.0.1:${Server.address().port}/`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const [folder, port] = process.argv.slice(2);
    if (!folder) {
        console.error("usage: node tests/web/serve.mjs FOLDER [PORT]");
        process.exit(2);
    }
    const server = await serve(folder, Number(port ?? 0));
    console.log(address(server));
}
