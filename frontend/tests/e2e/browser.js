// Starts what the browser tests need: the program's own asset server (the
// shell's answers and policy over loopback HTTP) and Debian's Chromium,
// driven through playwright-core. No browser is ever downloaded.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { installBridgeStandIn } from '../standin/bridge.js';

const chromiumPath = process.env.TOLVARIN_CHROMIUM ?? '/usr/bin/chromium';

// With assetRoot, files inside that folder are served below /standin-asset/
// and `assetBase` is the prefix to give the stand-in bridge as its assetBase,
// so pages can show local images the way the shell's asset protocol does.
export async function startAssetServer(harnessDir, assetRoot) {
  const tool = process.env.TOLVARIN_SERVE_ASSETS;
  if (!tool) throw new Error('TOLVARIN_SERVE_ASSETS names the serve_assets tool');
  const args = assetRoot ? [harnessDir ?? '-', assetRoot] : harnessDir ? [harnessDir] : [];
  const child = spawn(tool, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`serve_assets exited with ${code}`)));
    createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line)));
  });
  return {
    origin: `http://127.0.0.1:${port}`,
    assetBase: `http://127.0.0.1:${port}/standin-asset/`,
    stop: () =>
      new Promise((resolve) => {
        child.removeAllListeners('exit');
        child.once('exit', resolve);
        child.stdin.end();
      }),
  };
}

export async function launchBrowser() {
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: chromiumPath, headless: true, args });
}

// A page with the bridge stand-in and a record of everything that would
// mean a broken page: console errors and warnings, uncaught errors, policy
// violations.
export async function openPage(browser, url, config = {}) {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  // The pages share the machine with the whole suite: waits that fail a test
  // get a loaded machine's time, not a quiet one's.
  context.setDefaultTimeout(60_000);
  await context.addInitScript(
    `(${installBridgeStandIn.toString()})(window, ${JSON.stringify(config)});
     window.__violations = [];
     document.addEventListener('securitypolicyviolation', (e) =>
       window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));`,
  );
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  // Closing the page cancels whatever it was still loading (a font the
  // last draw asked for): only a failure before that is the page's fault.
  let closing = false;
  page.on('requestfailed', (request) => {
    const reason = request.failure()?.errorText ?? '';
    if (closing && reason.includes('ERR_ABORTED')) return;
    problems.push(`request failed: ${request.url()} (${reason})`);
  });
  const response = await page.goto(url, { waitUntil: 'load' });
  return {
    page,
    response,
    problems,
    violations: () => page.evaluate(() => window.__violations),
    close: () => {
      closing = true;
      return context.close();
    },
  };
}
