// The technologies the about page lists, by category, with the versions this build uses.

export type StackCategory = 'app' | 'ui' | 'engine' | 'audio';

export interface Technology {
	name: string;
	/** The key of its version among the build's values. */
	versionKey: string;
	href: string;
	icon: string;
}

export const STACK: { category: StackCategory; title: string; entries: Technology[] }[] = [
	{
		category: 'app',
		title: 'about.stack_app',
		entries: [
			{ name: 'GTK', versionKey: 'gtk', href: 'https://www.gtk.org/', icon: 'lucide:app-window' },
			{ name: 'WebKitGTK', versionKey: 'webkitgtk', href: 'https://webkitgtk.org/', icon: 'lucide:globe' },
			{ name: 'SQLite', versionKey: 'sqlite', href: 'https://sqlite.org/', icon: 'lucide:database' },
			{ name: 'OpenSSL', versionKey: 'openssl', href: 'https://www.openssl.org/', icon: 'lucide:shield-check' },
			{ name: 'libcurl', versionKey: 'curl', href: 'https://curl.se/', icon: 'lucide:cloud-download' },
			{ name: 'Boost', versionKey: 'boost', href: 'https://www.boost.org/', icon: 'lucide:package' }
		]
	},
	{
		category: 'ui',
		title: 'about.stack_ui',
		entries: [
			{ name: 'Svelte', versionKey: 'svelte', href: 'https://svelte.dev/', icon: 'lucide:flame' },
			{ name: 'SvelteKit', versionKey: '@sveltejs/kit', href: 'https://svelte.dev/docs/kit', icon: 'lucide:layers' },
			{ name: 'Vite', versionKey: 'vite', href: 'https://vite.dev/', icon: 'lucide:zap' },
			{ name: 'Tailwind CSS', versionKey: 'tailwindcss', href: 'https://tailwindcss.com/', icon: 'lucide:wind' },
			{ name: 'TypeScript', versionKey: 'typescript', href: 'https://www.typescriptlang.org/', icon: 'lucide:file-code' },
			{ name: 'Iconify', versionKey: '@iconify/svelte', href: 'https://iconify.design/', icon: 'lucide:shapes' }
		]
	},
	{
		category: 'engine',
		title: 'about.stack_engine',
		entries: [
			{ name: 'FFmpeg (libavcodec)', versionKey: 'ffmpeg', href: 'https://ffmpeg.org/', icon: 'lucide:film' },
			{ name: 'TagLib', versionKey: 'taglib', href: 'https://taglib.org/', icon: 'lucide:tags' },
			{ name: 'ICU', versionKey: 'icu', href: 'https://icu.unicode.org/', icon: 'lucide:languages' },
			{ name: 'libvips', versionKey: 'vips', href: 'https://www.libvips.org/', icon: 'lucide:image' },
			{ name: 'oneTBB', versionKey: 'tbb', href: 'https://github.com/uxlfoundation/oneTBB', icon: 'lucide:cpu' }
		]
	},
	{
		category: 'audio',
		title: 'about.stack_audio',
		entries: [
			{ name: 'ALSA', versionKey: 'alsa', href: 'https://www.alsa-project.org/', icon: 'lucide:audio-lines' },
			{ name: 'PulseAudio', versionKey: 'pulse', href: 'https://www.freedesktop.org/wiki/Software/PulseAudio/', icon: 'lucide:speaker' },
			{ name: 'SoX Resampler', versionKey: 'soxr', href: 'https://sourceforge.net/projects/soxr/', icon: 'lucide:audio-waveform' },
			{ name: 'Opus', versionKey: 'opus', href: 'https://opus-codec.org/', icon: 'lucide:audio-waveform' }
		]
	}
];

const buildVersions: Record<string, string> = typeof __KV_BUILD_VALUES__ === 'undefined' ? {} : __KV_BUILD_VALUES__.versions;

/** The version of an entry, or the empty text when the build did not say. */
export const versionOf = (entry: Technology, versions: Record<string, string> = buildVersions): string => {
	const v = versions[entry.versionKey];
	return typeof v === 'string' ? v.trim() : '';
};
