import { bootPage } from './boot.js';
import PillPage from './pill/PillPage.svelte';
import { PillStore } from './pill/pillStore.svelte.js';

bootPage(PillPage, { store: new PillStore() });
