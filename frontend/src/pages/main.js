import Frame from './Frame.svelte';
import { mountPage } from './mountPage.js';

mountPage(Frame, { windowControls: true });
