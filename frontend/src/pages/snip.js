import { bootPage } from './boot.js';
import SnipOverlay from './snip/SnipOverlay.svelte';
import { SnipStore } from './snip/snipStore.svelte.js';

bootPage(SnipOverlay, { store: new SnipStore() });
