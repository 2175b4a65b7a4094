// A directory list read again at each country or genre: cleared while it loads, the
// latest request's answer kept, earlier ones dropped; `all` lifts the shelf's cut.
export class LatestList<T> {
	items = $state<T[] | null>(null);
	failed = $state(false);
	all = $state(false);
	#asked = 0;

	load(read: () => Promise<T[] | null | undefined>, label: string): void {
		const mine = ++this.#asked;
		this.items = null;
		this.failed = false;
		this.all = false;
		read().then(
			(found) => {
				if (mine === this.#asked) this.items = found ?? [];
			},
			(e) => {
				if (mine !== this.#asked) return;
				console.error(label, e);
				this.failed = true;
			}
		);
	}
}
