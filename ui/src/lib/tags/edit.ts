// The tag dialogs' logic: the form read from a file, the edit to send, the picture list and its
// signature, and for several files the common values, the touched fields and the numbered edits.
import { i18nKey } from '$lib/i18n';
import { fileName } from '$lib/stores/batch';
import { EDITABLE_FIELDS } from '$lib/stores/tag-workshop';
import { FIELD_LABELS as VALUE_LABELS } from './album-match';

/** The twelve fields both dialogs edit, as the workshop lists them. */
export const TAG_FIELDS = EDITABLE_FIELDS;

export type TagField = (typeof TAG_FIELDS)[number];
export type TagForm = Record<TagField, string>;

/** The dictionary key of each field's label. */
export const FIELD_LABELS: Readonly<Record<TagField, string>> = {
	...VALUE_LABELS,
	comment: i18nKey('tags.comment'),
	total_discs: i18nKey('tags.total_discs')
};

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));

/** The form of a `read_track_tags` answer: every field as text, a missing one empty. */
export function formFromTags(tags: unknown): TagForm {
	const source = tags && typeof tags === 'object' ? (tags as Record<string, unknown>) : {};
	return Object.fromEntries(TAG_FIELDS.map((f) => [f, text(source[f])])) as TagForm;
}

/** The fields whose form text differs from the value read, in field order. */
export function changedFields(read: TagForm, form: TagForm): TagField[] {
	return TAG_FIELDS.filter((f) => form[f] !== read[f]);
}

// ---- Pictures ----

/** A picture as `read_track_images` lists it; `embedded` false marks the folder's cover file. */
export interface ReadImage {
	id: string;
	src?: string | null;
	picture_type?: number | null;
	description?: string | null;
	mime_type?: string | null;
	bytes?: number | null;
	embedded?: boolean;
}

/** A prepared image as `prepare_image` answers it. */
export interface PreparedImage {
	src: string;
	mime_type?: string | null;
	bytes?: number | null;
	original_bytes?: number | null;
	recompressed?: boolean | null;
	width?: number | null;
	height?: number | null;
}

export interface ImageSlot {
	key: string;
	/** The embedded picture's id; null for a new one. */
	id: string | null;
	/** The prepared image's path for a new one, else null. */
	path: string | null;
	src: string;
	picture_type: number;
	description: string | null;
	mime_type: string;
	bytes: number;
	originalBytes: number;
	recompressed: boolean;
}

export const FRONT_COVER = 3;
export const OTHER_PICTURE = 0;

/**
 * The file's own pictures as slots, and the folder's cover apart: that one names nothing in the
 * file, so it is never sent back nor counted in the signature.
 */
export function slotsFromImages(images: unknown): { slots: ImageSlot[]; folderCover: ReadImage | null } {
	const list = Array.isArray(images) ? (images as ReadImage[]) : [];
	const slots: ImageSlot[] = [];
	let folderCover: ReadImage | null = null;
	for (const image of list) {
		if (!image || typeof image.id !== 'string') continue;
		if (image.embedded === false) {
			folderCover ??= image;
			continue;
		}
		const bytes = Number(image.bytes) || 0;
		slots.push({
			key: image.id,
			id: image.id,
			path: null,
			src: text(image.src),
			picture_type: Number(image.picture_type) || 0,
			description: image.description ? String(image.description) : null,
			mime_type: text(image.mime_type),
			bytes,
			originalBytes: bytes,
			recompressed: false
		});
	}
	return { slots, folderCover };
}

/** Each slot's id (or path) and type, in order: equal signatures mean unchanged pictures. */
export function imageSignature(slots: readonly ImageSlot[]): string {
	return slots.map((s) => `${s.id ?? s.path}:${s.picture_type}`).join('|');
}

/** A new slot for a prepared image kept at `path`. */
export function preparedSlot(prepared: PreparedImage, path: string, key: string, pictureType: number, description: string | null = null): ImageSlot {
	const bytes = Number(prepared.bytes) || 0;
	return {
		key,
		id: null,
		path,
		src: prepared.src,
		picture_type: pictureType,
		description,
		mime_type: text(prepared.mime_type),
		bytes,
		originalBytes: Number(prepared.original_bytes) || bytes,
		recompressed: prepared.recompressed === true
	};
}

/** Appends a new image: the front cover when the file has no picture of its own, else "other". */
export function addImage(slots: readonly ImageSlot[], prepared: PreparedImage, path: string, key: string): ImageSlot[] {
	const type = slots.length === 0 ? FRONT_COVER : OTHER_PICTURE;
	return [...slots, preparedSlot(prepared, path, key, type)];
}

/** Puts a new image in place of slot `index`, keeping its type and description. */
export function replaceImage(slots: readonly ImageSlot[], index: number, prepared: PreparedImage, path: string, key: string): ImageSlot[] {
	const old = slots[index];
	if (!old) return [...slots];
	return slots.map((s, i) => (i === index ? preparedSlot(prepared, path, key, old.picture_type, old.description) : s));
}

/** Makes slot `index` the front cover; any other front cover becomes "other". */
export function setCover(slots: readonly ImageSlot[], index: number): ImageSlot[] {
	if (!slots[index]) return [...slots];
	return slots.map((s, i) =>
		i === index ? { ...s, picture_type: FRONT_COVER } : s.picture_type === FRONT_COVER ? { ...s, picture_type: OTHER_PICTURE } : s
	);
}

/** Swaps slot `index` with its neighbour `delta` (-1 or 1) away; nothing past the ends. */
export function moveImage(slots: readonly ImageSlot[], index: number, delta: number): ImageSlot[] {
	const to = index + delta;
	const out = [...slots];
	if (!out[index] || !out[to]) return out;
	[out[index], out[to]] = [out[to], out[index]];
	return out;
}

export function removeImage(slots: readonly ImageSlot[], index: number): ImageSlot[] {
	return slots.filter((_, i) => i !== index);
}

/** The slot shown as the cover: the first front cover, else the first image. */
export function coverSlot(slots: readonly ImageSlot[]): ImageSlot | null {
	return slots.find((s) => s.picture_type === FRONT_COVER) ?? slots[0] ?? null;
}

/** The dictionary key of each picture type with a name of its own. */
export const PICTURE_LABELS: Readonly<Record<number, string>> = {
	0: 'tags.pic.other',
	3: 'tags.pic.cover_front',
	4: 'tags.pic.cover_back',
	5: 'tags.pic.leaflet',
	6: 'tags.pic.media_label',
	7: 'tags.pic.lead_artist',
	8: 'tags.pic.artist',
	11: 'tags.pic.composer',
	18: 'tags.pic.illustration'
};

/** A picture type's label: its name, or "Autre (n)" for a type without one. */
export function pictureTypeLabel(type: number, tr: (key: string) => string): string {
	const key = PICTURE_LABELS[type];
	return key ? tr(key) : `${tr('tags.pic.other')} (${type})`;
}

/** "image/jpeg" → "JPEG". */
export function mimeSubtype(mime: string | null | undefined): string {
	const sub = text(mime).split('/')[1] ?? '';
	return sub.toUpperCase();
}

export interface ImageEdit {
	id: string | null;
	path: string | null;
	picture_type: number;
	description: string | null;
}

export type TagEdit = Partial<TagForm> & { images?: ImageEdit[]; cover?: { path: string; picture_type: typeof FRONT_COVER } };

/** One file's edit: the fields that differ from the values read, and the pictures when they changed. */
export function singleEdit(read: TagForm, form: TagForm, readSlots: readonly ImageSlot[], slots: readonly ImageSlot[]): TagEdit {
	const edit: TagEdit = {};
	for (const f of changedFields(read, form)) edit[f] = form[f];
	if (imageSignature(readSlots) !== imageSignature(slots)) {
		edit.images = slots.map((s) => ({
			id: s.id,
			path: s.id ? null : s.path,
			picture_type: s.picture_type,
			description: s.description && s.description.trim() !== '' ? s.description : null
		}));
	}
	return edit;
}

/**
 * Takes an online lookup's values into the form and its cover as a new front cover, in place of
 * the current front cover or else first. Gives the fields that really changed ("cover" last).
 */
export function applyOnline(
	form: TagForm,
	slots: readonly ImageSlot[],
	fields: Record<string, string>,
	cover: (PreparedImage & { path?: string | null }) | null,
	key: string
): { form: TagForm; slots: ImageSlot[]; filled: string[] } {
	const next = { ...form };
	const filled: string[] = [];
	for (const f of TAG_FIELDS) {
		if (!Object.hasOwn(fields, f)) continue;
		const value = text(fields[f]);
		if (next[f] !== value) filled.push(f);
		next[f] = value;
	}
	let list = [...slots];
	if (cover && cover.path) {
		const slot = preparedSlot(cover, cover.path, key, FRONT_COVER);
		const at = list.findIndex((s) => s.picture_type === FRONT_COVER);
		if (at >= 0) list[at] = slot;
		else list = [slot, ...list];
		filled.push('cover');
	}
	return { form: next, slots: list, filled };
}

// ---- Several files ----

/** A field's common value, or null when the readable files differ ("valeurs multiples"). */
export type CommonValues = Record<TagField, string | null>;

export function commonValues(forms: readonly TagForm[]): CommonValues {
	return Object.fromEntries(
		TAG_FIELDS.map((f) => {
			const first = forms[0]?.[f] ?? '';
			return [f, forms.every((form) => form[f] === first) ? first : null];
		})
	) as CommonValues;
}

/** The form's start: the common values, a mixed field empty. */
export function batchFormStart(common: CommonValues): TagForm {
	return Object.fromEntries(TAG_FIELDS.map((f) => [f, common[f] ?? ''])) as TagForm;
}

/** Whether a field changed: a mixed one once touched, another when it differs from the common value. */
export function batchFieldChanged(common: CommonValues, form: TagForm, touched: ReadonlySet<string>, field: TagField): boolean {
	const start = common[field];
	return start === null ? touched.has(field) : form[field] !== start;
}

export function batchChanged(common: CommonValues, form: TagForm, touched: ReadonlySet<string>): TagField[] {
	return TAG_FIELDS.filter((f) => batchFieldChanged(common, form, touched, f));
}

/** The mixed fields touched and left empty: writing erases them on every file. */
export function willErase(common: CommonValues, form: TagForm, touched: ReadonlySet<string>): TagField[] {
	return TAG_FIELDS.filter((f) => common[f] === null && touched.has(f) && form[f] === '');
}

/** The edit shared by every file, with the common cover when one is chosen. */
export function batchEdit(common: CommonValues, form: TagForm, touched: ReadonlySet<string>, coverPath: string | null): TagEdit {
	const edit: TagEdit = {};
	for (const f of batchChanged(common, form, touched)) edit[f] = form[f];
	if (coverPath) edit.cover = { path: coverPath, picture_type: FRONT_COVER };
	return edit;
}

/** One item per path, numbered by its 1-based place in `order` (the paths first given). */
export function numberedItems(paths: readonly string[], edit: TagEdit, order: readonly string[] = paths): { path: string; edit: TagEdit }[] {
	return paths.map((path) => {
		const at = order.indexOf(path);
		return { path, edit: { ...edit, track_number: String((at >= 0 ? at : paths.indexOf(path)) + 1) } };
	});
}

export { fileName };

/** A file's extension in capitals, empty without one. */
export function fileExtension(path: string): string {
	const name = fileName(path);
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(dot + 1).toUpperCase() : '';
}
