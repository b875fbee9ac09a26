export const steps = ['welcome', 'shortcuts', 'access'];
export const storageKey = 'tolvarin.welcomeStep';

// The stored step: a whole number from 0 to 2, anything else is the first.
export function readStoredStep(storage) {
  try {
    const text = storage?.getItem(storageKey);
    if (text === null || text === undefined || !/^\d+$/.test(text)) return 0;
    const step = Number(text);
    return step < steps.length ? step : 0;
  } catch {
    return 0;
  }
}

// Step 0 is stored by removing the key.
export function storeStep(storage, step) {
  try {
    if (step === 0) storage?.removeItem(storageKey);
    else storage?.setItem(storageKey, String(step));
  } catch {
    // A page that cannot store starts on the first step next time.
  }
}
