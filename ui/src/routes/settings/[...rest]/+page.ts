import { unknownRoute } from '$lib/frame/unknown-route';

export const load = unknownRoute;
