import { bootPage } from './boot.js';
import WelcomePage from './welcome/WelcomePage.svelte';
import { WelcomeStore } from './welcome/welcomeStore.svelte.js';

bootPage(WelcomePage, { store: new WelcomeStore() });
