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
export async function openPage(browser, url, config = {}, { viewport = { width: 900, height: 640 } } = {}) {
  const context = await browser.newContext({ viewport });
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
  // Closing the page, or a navigation the test makes (a reload), cancels
  // whatever the document it ends was still loading, such as a font its
  // last draw asked for: that is the page's own doing. A cancel while its
  // document is still shown, or any other failure, is a fault. Whether a
  // new document came is judged when the record is read: the cancel may be
  // reported before the new document is.
  let closing = false;
  let documents = 0;
  let navigating = false;
  const startedIn = new WeakMap();
  const cancelled = [];
  page.on('request', (request) => {
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) navigating = true;
    else startedIn.set(request, documents);
  });
  page.on('framenavigated', (frame) => {
    if (frame !== page.mainFrame() || !navigating) return;
    navigating = false;
    documents += 1;
  });
  page.on('requestfailed', (request) => {
    const reason = request.failure()?.errorText ?? '';
    const problem = `request failed: ${request.url()} (${reason})`;
    if (reason === 'net::ERR_ABORTED' && startedIn.has(request)) {
      cancelled.push({ problem, document: startedIn.get(request), closing });
    } else {
      problems.push(problem);
    }
  });
  const pageFaults = () => [
    ...problems,
    ...cancelled.filter((c) => !c.closing && c.document >= documents).map((c) => c.problem),
  ];
  const response = await page.goto(url, { waitUntil: 'load' });
  return {
    page,
    response,
    get problems() {
      return pageFaults();
    },
    violations: () => page.evaluate(() => window.__violations),
    close: () => {
      closing = true;
      return context.close();
    },
  };
}
