import { installBridgeStandIn } from '../standin/bridge.js';

// Puts a fresh stand-in of the shell's bridge on the jsdom window and answers
// its test side.
export function useBridge(config = {}) {
  delete window.__TOLVARIN__;
  installBridgeStandIn(window, { ...config, removable: true });
  return window.__standin__;
}

export function removeBridge() {
  delete window.__TOLVARIN__;
  delete window.__standin__;
}

export const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
