// Opens one model page of the development service in headless Chromium, waits until the page
// reports its first finished frame, and saves a screenshot.
// Usage: node shoot_view.mjs <page url> <screenshot.png> [chromium executable]
// Prints one JSON line: the page's final state, the Chromium flags used and any console errors.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../devservice/web/package.json'));
const { chromium } = require('playwright-core');

const [url, shot, given] = process.argv.slice(2);
const executablePath = given || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

// Without a GPU, WebGL runs on SwiftShader, which Chromium enables only when asked to.
const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
// Chromium's sandbox cannot start as root; everyone else keeps it.
const asRoot = process.getuid?.() === 0;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vimo-chromium-'));
const errors = [];
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args: flags, chromiumSandbox: !asRoot,
    // the development service's test certificate is trusted by the Wine prefix, not by Chromium
    ignoreHTTPSErrors: url.startsWith('https:'),
    viewport: { width: 640, height: 480 },
  });
  const page = context.pages()[0] || await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.vimoViewer && window.vimoViewer.state !== 'loading',
    null, { timeout: 30000 });
  const state = await page.evaluate(() => window.vimoViewer);
  await page.screenshot({ path: shot });
  console.log(JSON.stringify({ state, flags, sandbox: !asRoot, errors }));
} finally {
  if (context) await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
