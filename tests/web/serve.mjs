// A static web server for a folder, on 127.0.0.1 only: what scripts/run-web, the browser tests
// and the benchmarks serve the browser build with. The page, the script and the module go
// gzip-compressed to a browser that accepts it (a fifth of their size); star.bmp and the icon
// go as they are, so the page knows star.bmp's size before it arrives. As a program:
//   node tests/web/serve.mjs FOLDER [PORT]     prints the address, serves until stopped
// PORT 0 (the default) takes a free one.

import { createReadStream, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

export const Types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".bmp": "image/bmp",
    ".png": "image/png",
};

const Compressed = new Set([".html", ".js", ".wasm"]);

// Each file's compressed bytes, made once for each version of the file; only the latest
// version's are kept, so a server left running across rebuilds does not grow with each.
const compressedFiles = new Map();
function compressed(File, Stat) {
    const version = `${Stat.size}:${Stat.mtimeMs}`;
    let entry = compressedFiles.get(File);
    if (entry?.Version !== version) {
        entry = { Version: version, Bytes: gzipSync(readFileSync(File), { level: 9 }) };
        compressedFiles.set(File, entry);
    }
    return entry.Bytes;
}

const acceptsGzip = (request) =>
    (request.headers["accept-encoding"] ?? "").split(",").some((coding) => /^\s*gzip\s*(;\s*q=(?!0(\.0*)?\s*$)|$)/.test(coding));

// Serves Folder; resolves to the server once it listens. OnRequest(path, request, response) sees
// every request, and answers it itself by returning true (a test's server that fails).
export function serve(Folder, Port = 0, OnRequest = () => false) {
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
        if (OnRequest(path, request, response) === true) return;
        const file = normalize(join(root, path.endsWith("/") ? path + "index.html" : path));
        let stat = null;
        try {
            stat = statSync(file);
        } catch {}
        if ((file !== root && !file.startsWith(root + sep)) || stat === null || !stat.isFile()) {
            response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
            return;
        }
        const headers = {
            "Content-Type": Types[extname(file)] ?? "application/octet-stream",
            "Cache-Control": "no-cache",
        };
        if (Compressed.has(extname(file))) {
            headers.Vary = "Accept-Encoding";
            if (acceptsGzip(request)) {
                const bytes = compressed(file, stat);
                response.writeHead(200, { ...headers, "Content-Encoding": "gzip", "Content-Length": bytes.length });
                response.end(request.method === "HEAD" ? undefined : bytes);
                return;
            }
        }
        response.writeHead(200, { ...headers, "Content-Length": stat.size });
        if (request.method === "HEAD") response.end();
        else createReadStream(file).pipe(response);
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
