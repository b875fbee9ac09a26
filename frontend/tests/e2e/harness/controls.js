import { mount } from 'svelte';
import { setupPage } from '../../../src/lib/api/index.js';
import Controls from './Controls.svelte';

setupPage(document);
mount(Controls, { target: document.getElementById('app') });
