// Draws the interface's static pictures (icon, placeholder cover, logo) and the window icon.
// Run by hand when a picture changes: `node scripts/make-images.mjs`. Needs ffmpeg and the
// DejaVu fonts for the logo's lettering; the results are committed.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = join(here, '..');
const repoRoot = join(uiRoot, '..');

// --- PNG writing -------------------------------------------------------------------------

const crcTable = new Uint32Array(256).map((_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});

function crc32(buf) {
	let c = 0xffffffff;
	for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
	const head = Buffer.alloc(8);
	head.writeUInt32BE(data.length, 0);
	head.write(type, 4, 'latin1');
	const crc = Buffer.alloc(4);
	crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
	return Buffer.concat([head, data, crc]);
}

/** channels: 2 (grey + alpha) or 4 (RGBA); pixels: width * height * channels bytes. */
function encodePng(width, height, channels, pixels) {
	const colourType = channels === 2 ? 4 : 6;
	const ihdr = Buffer.alloc(13);
	ihdr.writeUInt32BE(width, 0);
	ihdr.writeUInt32BE(height, 4);
	ihdr[8] = 8;
	ihdr[9] = colourType;
	const stride = width * channels;
	const raw = Buffer.alloc((stride + 1) * height);
	for (let y = 0; y < height; y++) {
		raw[y * (stride + 1)] = 0;
		pixels.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
	}
	return Buffer.concat([
		Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk('IHDR', ihdr),
		chunk('IDAT', deflateSync(raw, { level: 9 })),
		chunk('IEND', Buffer.alloc(0))
	]);
}

// --- Drawing -----------------------------------------------------------------------------

class Canvas {
	constructor(width, height) {
		this.width = width;
		this.height = height;
		this.rgba = new Float64Array(width * height * 4); // premultiplied, 0..1
	}

	/** Paints `colour` [r, g, b, a] (0..255) where `inside(x, y)` holds, 4x4 samples per pixel. */
	fill(inside, colour, box = [0, 0, this.width, this.height]) {
		const [r, g, b, a] = colour.map((v) => v / 255);
		const [x0, y0, x1, y1] = box.map((v) => Math.round(v));
		for (let py = Math.max(0, y0); py < Math.min(this.height, y1); py++) {
			for (let px = Math.max(0, x0); px < Math.min(this.width, x1); px++) {
				let hits = 0;
				for (let sy = 0; sy < 4; sy++)
					for (let sx = 0; sx < 4; sx++) if (inside(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4)) hits++;
				if (hits) this.blend(px, py, r, g, b, (a * hits) / 16);
			}
		}
	}

	blend(px, py, r, g, b, a) {
		const i = (py * this.width + px) * 4;
		const p = this.rgba;
		p[i] = r * a + p[i] * (1 - a);
		p[i + 1] = g * a + p[i + 1] * (1 - a);
		p[i + 2] = b * a + p[i + 2] * (1 - a);
		p[i + 3] = a + p[i + 3] * (1 - a);
	}

	/** Straight-alpha bytes with `channels` 4 (RGBA) or 2 (grey from the red channel + alpha). */
	bytes(channels) {
		const out = Buffer.alloc(this.width * this.height * channels);
		for (let i = 0, o = 0; i < this.rgba.length; i += 4, o += channels) {
			const a = this.rgba[i + 3];
			const un = (v) => Math.round(a > 0 ? Math.min(1, v / a) * 255 : 0);
			if (channels === 4) {
				out[o] = un(this.rgba[i]);
				out[o + 1] = un(this.rgba[i + 1]);
				out[o + 2] = un(this.rgba[i + 2]);
				out[o + 3] = Math.round(a * 255);
			} else {
				out[o] = un(this.rgba[i]);
				out[o + 1] = Math.round(a * 255);
			}
		}
		return out;
	}
}

function roundedRect(x0, y0, x1, y1, r) {
	return (x, y) => {
		if (x < x0 || x > x1 || y < y0 || y > y1) return false;
		const cx = Math.min(Math.max(x, x0 + r), x1 - r);
		const cy = Math.min(Math.max(y, y0 + r), y1 - r);
		return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
	};
}

const circle = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
const ring = (cx, cy, r0, r1) => (x, y) => {
	const d = (x - cx) ** 2 + (y - cy) ** 2;
	return d >= r0 * r0 && d <= r1 * r1;
};

/** The headphones glyph of the word-mark, on a 24-unit grid, placed at (ox, oy) with `size` px. */
function headphones(ox, oy, size) {
	const band = ring(12, 12, 7, 9);
	const posts = (x, y) => y >= 12 && y <= 14.5 && ((x >= 3 && x <= 5) || (x >= 19 && x <= 21));
	const left = roundedRect(3, 14.5, 8, 22, 1.5);
	const right = roundedRect(16, 14.5, 21, 22, 1.5);
	return (x, y) => {
		const u = ((x - ox) / size) * 24;
		const v = ((y - oy) / size) * 24;
		return (band(u, v) && v <= 12) || posts(u, v) || left(u, v) || right(u, v);
	};
}

/** Grey mask of `text` drawn by ffmpeg in DejaVu Sans Bold, as `width * height` bytes. */
function textMask(text, width, height, x, fontSize) {
	const font = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
	return execFileSync('ffmpeg', [
		'-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', `color=black:s=${width}x${height}`,
		'-vf', `drawtext=fontfile=${font}:text=${text}:fontsize=${fontSize}:fontcolor=white:x=${x}:y=(h-${fontSize})/2+${fontSize * 0.05}`,
		'-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'
	], { maxBuffer: 64 << 20 });
}

const GREEN = [22, 163, 74, 255];
const INK = [26, 28, 26, 255];

function write(path, width, height, channels, canvas) {
	mkdirSync(dirname(path), { recursive: true });
	writeFileSync(path, encodePng(width, height, channels, canvas.bytes(channels)));
	console.log('wrote', path);
}

// favicon.png: 128 x 128, grey + alpha.
{
	const c = new Canvas(128, 128);
	c.fill(headphones(8, 8, 112), [90, 90, 90, 255]);
	write(join(uiRoot, 'static/favicon.png'), 128, 128, 2, c);
}

// images/no-cd.png: 500 x 500 RGBA, the cover of tracks without artwork.
{
	const c = new Canvas(500, 500);
	c.fill(roundedRect(0, 0, 500, 500, 0), [228, 228, 231, 255]);
	c.fill(circle(250, 250, 170), [212, 212, 216, 255]);
	for (const r of [150, 128, 106]) c.fill(ring(250, 250, r - 1.5, r), [200, 200, 205, 255]);
	c.fill(circle(250, 250, 56), [244, 244, 245, 255]);
	c.fill(circle(250, 250, 12), [228, 228, 231, 255]);
	write(join(uiRoot, 'static/images/no-cd.png'), 500, 500, 4, c);
}

// images/logo.png: 826 x 242 RGBA word-mark.
{
	const W = 826, H = 242, textX = 228, fontSize = 104;
	const c = new Canvas(W, H);
	c.fill(headphones(16, 29, 184), GREEN);
	const whole = textMask('Kalvestra', W, H, textX, fontSize);
	const head = textMask('Kalve', W, H, textX, fontSize);
	for (let y = 0; y < H; y++)
		for (let x = 0; x < W; x++) {
			const i = y * W + x;
			const a = whole[i] / 255;
			if (a > 0) {
				const colour = head[i] > 0 ? INK : GREEN;
				c.blend(x, y, colour[0] / 255, colour[1] / 255, colour[2] / 255, a);
			}
		}
	write(join(uiRoot, 'static/images/logo.png'), W, H, 4, c);
}

// Window icon: 512 x 512 RGBA, green glyph on the dark window colour.
{
	const c = new Canvas(512, 512);
	c.fill(roundedRect(16, 16, 496, 496, 96), [11, 13, 12, 255]);
	c.fill(headphones(96, 88, 320), [34, 197, 94, 255]);
	write(join(repoRoot, 'src/app/icon/icon-512.png'), 512, 512, 4, c);
}
