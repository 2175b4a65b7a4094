// The interface renders in the webview only; no page is rendered ahead of time.
export const ssr = false;
export const prerender = false;
