import { describe, expect, it } from 'vitest';
import {
	addImage,
	applyOnline,
	batchChanged,
	batchEdit,
	batchFormStart,
	commonValues,
	coverSlot,
	fileExtension,
	formFromTags,
	imageSignature,
	mimeSubtype,
	moveImage,
	numberedItems,
	pictureTypeLabel,
	removeImage,
	replaceImage,
	setCover,
	singleEdit,
	slotsFromImages,
	willErase,
	type PreparedImage
} from './edit';
import { rowMenuPlace } from '$lib/components/tracks/menu-place';

const READ = { title: 'Song', artist: 'Band', comment: 'old note', track_number: 3, year: null };
const IMAGES = [
	{ id: 'a1', src: 'data:a', picture_type: 3, description: 'Front', mime_type: 'image/jpeg', bytes: 1000, embedded: true },
	{ id: 'b2', src: 'data:b', picture_type: 4, description: null, mime_type: 'image/png', bytes: 500, embedded: true }
];
const FOLDER = [{ id: 'f9', src: 'data:f', picture_type: 3, mime_type: 'image/jpeg', bytes: 800, embedded: false }];
const PNG: PreparedImage = { src: 'data:new', mime_type: 'image/png', bytes: 70, original_bytes: 90, recompressed: true };
const tr = (key: string) => ({ 'tags.pic.other': 'Autre', 'tags.pic.cover_front': 'Pochette avant' })[key] ?? key;

describe('the single-file edit', () => {
	const read = formFromTags(READ);
	const { slots } = slotsFromImages(IMAGES);

	it('reads missing values as empty texts and numbers as text', () => {
		expect(read.track_number).toBe('3');
		expect(read.year).toBe('');
		expect(read.genre).toBe('');
	});

	it('sends only the emptied comment', () => {
		expect(singleEdit(read, { ...read, comment: '' }, slots, slots)).toEqual({ comment: '' });
	});

	it('sends no images after a move down and back up', () => {
		const moved = moveImage(moveImage(slots, 0, 1), 1, -1);
		expect(imageSignature(moved)).toBe(imageSignature(slots));
		expect(singleEdit(read, read, slots, moved)).toEqual({});
		expect(singleEdit(read, read, slots, moveImage(slots, 0, 1)).images?.map((i) => i.id)).toEqual(['b2', 'a1']);
	});

	it.each([
		['a file without pictures', []],
		['a file with only a folder cover', FOLDER]
	])('makes a first image added to %s the front cover', (_, images) => {
		const { slots: none, folderCover } = slotsFromImages(images);
		expect(none).toEqual([]);
		expect(folderCover?.id ?? null).toBe(images.length ? 'f9' : null);
		const added = addImage(none, PNG, '/tmp/p.png', 'nouveau-1');
		expect(added[0].picture_type).toBe(3);
		expect(singleEdit(read, read, none, added).images).toEqual([{ id: null, path: '/tmp/p.png', picture_type: 3, description: null }]);
	});

	it('gives later images the type "other" and keeps type and description on a replacement', () => {
		expect(addImage(slots, PNG, '/tmp/p.png', 'nouveau-1')[2].picture_type).toBe(0);
		const replaced = replaceImage(slots, 0, PNG, '/tmp/r.png', 'nouveau-2');
		expect(replaced[0]).toMatchObject({ id: null, path: '/tmp/r.png', picture_type: 3, description: 'Front', originalBytes: 90, recompressed: true });
		expect(singleEdit(read, read, slots, replaced).images?.[0]).toEqual({ id: null, path: '/tmp/r.png', picture_type: 3, description: 'Front' });
	});

	it('demotes the other front cover when a picture becomes the cover', () => {
		const set = setCover(slots, 1);
		expect(set.map((s) => s.picture_type)).toEqual([0, 3]);
		expect(coverSlot(set)?.id).toBe('b2');
		expect(coverSlot(removeImage(slots, 0))?.id).toBe('b2');
	});

	it.each([
		[3, 'Pochette avant'],
		[0, 'Autre'],
		[13, 'Autre (13)']
	])('labels picture type %i "%s"', (type, label) => expect(pictureTypeLabel(type, tr)).toBe(label));

	it('shows MIME subtypes and extensions in capitals', () => {
		expect(mimeSubtype('image/jpeg')).toBe('JPEG');
		expect(fileExtension('/m/a.b/Song.flac')).toBe('FLAC');
	});

	it('takes an online cover in place of the front cover and records the fields that changed', () => {
		const cover = { ...PNG, path: '/tmp/d.png' };
		const out = applyOnline(read, slots, { title: 'Song', album: 'New' }, cover, 'deezer-1');
		expect(out.filled).toEqual(['album', 'cover']);
		expect(out.slots.map((s) => s.key)).toEqual(['deezer-1', 'b2']);
		expect(applyOnline(read, [], {}, cover, 'deezer-2').slots[0].picture_type).toBe(3);
	});
});

describe('the multi-file edit', () => {
	const forms = [formFromTags({ genre: 'Rock', album: 'A' }), formFromTags({ genre: 'Rock', album: 'B' })];
	const common = commonValues(forms);
	const start = batchFormStart(common);

	it('marks differing fields mixed and starts them empty', () => {
		expect(common.genre).toBe('Rock');
		expect(common.album).toBeNull();
		expect(start.album).toBe('');
	});

	it('leaves alone an equal field and sends a touched mixed field emptied', () => {
		const touched = new Set(['album']);
		expect(batchChanged(common, start, new Set())).toEqual([]);
		expect(batchEdit(common, start, touched, null)).toEqual({ album: '' });
		expect(willErase(common, start, touched)).toEqual(['album']);
		expect(batchEdit(common, { ...start, genre: 'Jazz' }, new Set(), '/tmp/c.png')).toEqual({ genre: 'Jazz', cover: { path: '/tmp/c.png', picture_type: 3 } });
	});

	it('numbers every given path by its place, an unreadable one included', () => {
		const paths = ['/m/1.flac', '/m/unreadable.mp3', '/m/3.mp3'];
		expect(numberedItems(paths, { genre: 'Rock' }).map((i) => [i.path, i.edit.track_number, i.edit.genre])).toEqual([
			['/m/1.flac', '1', 'Rock'],
			['/m/unreadable.mp3', '2', 'Rock'],
			['/m/3.mp3', '3', 'Rock']
		]);
		// A retry on some of them keeps their place in the first list.
		expect(numberedItems(['/m/3.mp3'], {}, paths)[0].edit.track_number).toBe('3');
	});
});

describe('the menu place', () => {
	const view = { width: 1000, height: 700 };
	it.each([
		[100, 100, { left: 100, top: 100 }],
		[990, 690, { left: 1000 - 8 - 220, top: 700 - 8 - 320 }],
		[-5, -5, { left: 8, top: 8 }]
	])('puts a menu asked at (%i, %i) 8 px inside the window', (x, y, place) => {
		expect(rowMenuPlace(x, y, view, { width: 220, height: 320 })).toEqual(place);
	});
});
