import { bootPage } from './boot.js';
import PopupPage from './popup/PopupPage.svelte';
import { PopupStore } from './popup/popupStore.svelte.js';

bootPage(PopupPage, { store: new PopupStore() });
