declare module 'virtual:kv-icons' {
	import type { IconifyJSON } from '@iconify/types';
	const collections: IconifyJSON[];
	export default collections;
}
