// A static server for the built interface on 127.0.0.1: files as they are, every other path
// answered with index.html (the client-side router then shows the route). The site does not
// change while it is served, so each file is read once.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
	'.html': 'text/html',
	'.js': 'text/javascript',
	'.css': 'text/css',
	'.json': 'application/json',
	'.svg': 'image/svg+xml',
	'.png': 'image/png',
	'.woff2': 'font/woff2'
};

async function isFile(path) {
	try {
		return (await stat(path)).isFile();
	} catch {
		return false;
	}
}

/** Serves `root`; resolves with {url, close}. */
export function serveSite(root) {
	const base = normalize(root + sep);
	// Path → file answering it, file → its bytes: each looked up once.
	const files = new Map();
	const bodies = new Map();
	const once = (map, key, make) => {
		if (!map.has(key)) map.set(key, make().catch((e) => (map.delete(key), Promise.reject(e))));
		return map.get(key);
	};
	const fileOf = async (path) => {
		const file = normalize(join(root, path));
		return file.startsWith(base) && (await isFile(file)) ? file : join(root, 'index.html');
	};
	const server = createServer(async (req, res) => {
		try {
			const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
			const file = await once(files, path, () => fileOf(path));
			const body = await once(bodies, file, () => readFile(file));
			res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
			res.end(body);
		} catch (e) {
			res.writeHead(500).end(String(e));
		}
	});
	return new Promise((resolve, reject) => {
		server.once('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			resolve({ url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(() => r())) });
		});
	});
}
