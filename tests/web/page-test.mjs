// The demo page in headless Chromium: served on 127.0.0.1 from the web
// build, it must show the title, the gauge's exact pixels at
// devicePixelRatio 1 and 2 (the native render tool's images of the same
// state), start the band on a click of the check box and stop it on Space,
// tell the accessibility tree a progress bar 25 of 0..50 and the check box
// "Marquee mode" with its state, and paint nothing while the tab is hidden.
// The playground page must draw the same gauge, follow its property
// controls, show the gauge in the tab's title and icon, show its hint as a
// tooltip element, and show a failing paint in the error box and go on.
//
//   node page-test.mjs WEB_BUILD RENDER_TOOL OUTPUT_DIR
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Browser } from './cdp.mjs';
import { serve } from './serve.mjs';

const [webBuild, renderTool, outputDir] = process.argv.slice(2);
if (!webBuild || !renderTool || !outputDir) {
  console.error('usage: node page-test.mjs WEB_BUILD RENDER_TOOL OUTPUT_DIR');
  process.exit(2);
}
mkdirSync(outputDir, { recursive: true });

// The demo's gauge as its form stores it.
const demoGauge = ['MarqueeSize=40', 'MarqueeFade=40', 'MarqueeSpeed=30', 'Max=50', 'AltMode=False',
  'Percentage=False', 'Position=25', 'ShowPosText=False', 'Color=clLime'];

// The native image of the demo's gauge at `scale`, as r g b bytes.
function nativeGauge(name, scale, extra = []) {
  const file = join(outputDir, `${name}-native.ppm`);
  const sets = [...demoGauge, ...extra].flatMap((value) => ['--set', value]);
  execFileSync(renderTool, ['--width', String(273 * scale), '--height', String(17 * scale), ...sets,
    '--output', file]);
  return readPpm(file);
}

function readPpm(file) {
  const bytes = readFileSync(file);
  const header = bytes.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error(`${file}: not a binary PPM with 8-bit channels`);
  return { width: +header[1], height: +header[2], rgb: bytes.subarray(header[0].length) };
}

function writePpm(file, image) {
  writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${image.width} ${image.height}\n255\n`), image.rgb]));
}

const failures = [];
function check(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) failures.push(what);
}

// Where two images differ: null when they are the same.
function firstDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width} x ${a.height}, not ${b.width} x ${b.height}`;
  for (let i = 0; i < a.rgb.length; ++i) {
    if (a.rgb[i] !== b.rgb[i]) {
      const pixel = Math.floor(i / 3);
      const at = (image) => Array.from(image.rgb.subarray(pixel * 3, pixel * 3 + 3)).join(',');
      return `first at (${pixel % a.width}, ${Math.floor(pixel / a.width)}): ${at(a)} instead of ${at(b)}`;
    }
  }
  return null;
}

function checkImage(name, actual, expected) {
  const difference = firstDifference(actual, expected);
  if (difference) writePpm(join(outputDir, `${name}-page.ppm`), actual);
  check(!difference, `${name}: the page's ${expected.width} x ${expected.height} gauge is the native image` +
    (difference ? ` (${difference}; the page's image is in ${outputDir})` : ''));
}

async function until(what, probe, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The gauge's pixels on the canvas: the form places it at (8, 8), 273 x 17
// at 96 pixels per inch, scaled with the density.
async function pageGauge(page, scale) {
  const pixels = await page.evaluate(`(() => {
    const c = document.getElementById('canvas').getContext('2d');
    return Array.from(c.getImageData(${8 * scale}, ${8 * scale}, ${273 * scale}, ${17 * scale}).data);
  })()`);
  const rgb = Buffer.alloc((pixels.length / 4) * 3);
  for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3) rgb.set(pixels.slice(i, i + 3), j);
  return { width: 273 * scale, height: 17 * scale, rgb };
}

const frames = (page) => page.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');

async function load(page, url) {
  await page.goto(url);
  await until('the page to run', () => page.evaluate('!!(window.Module && Module.calledRun)'));
  await frames(page);
}

async function setScale(page, scale) {
  await page.send('Emulation.setDeviceMetricsOverride', { width: 640, height: 400, deviceScaleFactor: scale, mobile: false });
}

// The accessibility tree's progress bars and check boxes, as
// {role, name, checked, value, min, max, busy}.
async function accessibleControls(page) {
  const { nodes } = await page.send('Accessibility.getFullAXTree');
  const property = (node, name) => node.properties?.find((p) => p.name === name)?.value?.value;
  return nodes.filter((n) => !n.ignored && ['progressbar', 'checkbox'].includes(n.role?.value)).map((n) => ({
    role: n.role.value,
    name: n.name?.value ?? '',
    checked: property(n, 'checked'),
    busy: property(n, 'busy'),
    value: n.value?.value ?? property(n, 'valuenow'),
    min: property(n, 'valuemin'),
    max: property(n, 'valuemax'),
  }));
}

async function checkBox(page) {
  return (await accessibleControls(page)).find((c) => c.role === 'checkbox');
}

// A left click at a point of the canvas given in CSS pixels.
async function click(page, x, y) {
  const origin = await page.evaluate(`(() => { const r = document.getElementById('canvas').getBoundingClientRect();
    return [r.left, r.top]; })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x: origin[0] + x, y: origin[1] + y, button: 'left', clickCount: 1 });
  }
}

async function pressSpace(page) {
  for (const type of ['keyDown', 'keyUp']) {
    await page.send('Input.dispatchKeyEvent', { type, key: ' ', code: 'Space', windowsVirtualKeyCode: 32,
      ...(type === 'keyDown' ? { text: ' ' } : {}) });
  }
}

const server = await serve(webBuild);
const browser = await Browser.launch();
// Whatever goes wrong, the run ends.
const watchdog = setTimeout(() => { console.error('page test: no end after 120 s'); process.exit(1); }, 120000);
try {
  const page = await browser.newPage();
  await setScale(page, 1);
  await load(page, `${server.url}/index.html`);

  check(await page.evaluate('document.title') === 'GleamGauge v1.5', 'the title is "GleamGauge v1.5"');
  check(await page.evaluate("(c => c.width + 'x' + c.height)(document.getElementById('canvas'))") === '291x66',
    'the canvas holds the 291 x 66 client area');

  const normal = nativeGauge('normal-1x', 1);
  const atStart = await pageGauge(page, 1);
  checkImage('normal-1x', atStart, normal);
  // The fill covers columns 1 .. 134 of 273: column 134 of the middle row is
  // lime's, column 135 the grey track's (equal channels).
  const middle = (image, column) => Array.from(image.rgb.subarray((8 * 273 + column) * 3, (8 * 273 + column) * 3 + 3));
  const [r134, g134, b134] = middle(atStart, 134);
  const [r135, g135, b135] = middle(atStart, 135);
  check(g134 > r134 && g134 > b134 && r135 === g135 && g135 === b135, 'the fill ends after column 134');

  const controls = await accessibleControls(page);
  const bar = controls.find((c) => c.role === 'progressbar');
  check(bar && bar.value === 25 && bar.min === 0 && bar.max === 50 && !bar.busy,
    `a progress bar 25 of 0..50 (${JSON.stringify(bar)})`);
  let box = controls.find((c) => c.role === 'checkbox');
  check(box && box.name === 'Marquee mode' && box.checked === 'false',
    `the check box "Marquee mode", not checked (${JSON.stringify(box)})`);

  // The check box lies at (8, 31), 97 x 17: a click on its square.
  await click(page, 14, 39);
  box = await until('the check box to be checked', async () => ((await checkBox(page))?.checked === 'true') && checkBox(page));
  check(box.checked === 'true', 'a click checks the check box in the accessibility tree');
  const busyBar = (await accessibleControls(page)).find((c) => c.role === 'progressbar');
  // Busy, with no value to tell (an indeterminate bar).
  check(!!busyBar?.busy && busyBar.value === undefined,
    `the progress bar is busy in marquee mode (${JSON.stringify(busyBar)})`);
  // Phase 0 shows the bare track; the first ticks bring the band in from the left.
  const bareTrack = nativeGauge('track-1x', 1, ['Marquee=True']);
  const moving = await until('the band to enter', async () => {
    const image = await pageGauge(page, 1);
    return firstDifference(image, bareTrack) && firstDifference(image, normal) ? image : null;
  }, 3000).catch(() => null);
  check(moving !== null, 'the band moves over the track after the click');

  await pressSpace(page);
  box = await until('the check box to be cleared', async () => ((await checkBox(page))?.checked === 'false') && checkBox(page));
  check(box.checked === 'false', 'Space clears the focused check box');
  await frames(page);
  checkImage('normal-again-1x', await pageGauge(page, 1), normal);

  // A hidden tab paints nothing: told so (here by a crafted visibilitychange,
  // the page itself staying on screen), the window keeps its last pixels
  // while the check box, ticked through its ARIA element, starts marquee
  // mode; shown again, it paints the marquee state.
  const setVisibility = (state) => page.evaluate(`(() => {
    Object.defineProperty(document, 'visibilityState', { value: '${state}', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  })()`);
  const tickAriaBox = () => page.evaluate("document.querySelector('#accessibility input[type=checkbox]').click()");
  await setVisibility('hidden');
  await tickAriaBox();
  check((await checkBox(page))?.checked === 'true', 'the ARIA check box runs the control\'s action');
  await new Promise((r) => setTimeout(r, 300));
  await frames(page);
  checkImage('hidden-1x', await pageGauge(page, 1), normal);
  await setVisibility('visible');
  const shown = await until('the window to paint again', async () => {
    const image = await pageGauge(page, 1);
    return firstDifference(image, normal) ? image : null;
  }, 3000).catch(() => null);
  check(shown !== null, 'shown again, the window paints the marquee state');
  await tickAriaBox();
  await until('the check box to be cleared', async () => (await checkBox(page))?.checked === 'false');
  await frames(page);
  checkImage('aria-unticked-1x', await pageGauge(page, 1), normal);

  // A live change of the density scales the window and redraws it.
  await setScale(page, 2);
  await until('the canvas to follow the density',
    () => page.evaluate("document.getElementById('canvas').width === 582"));
  await frames(page);
  const normal2x = nativeGauge('normal-2x', 2);
  checkImage('live-2x', await pageGauge(page, 2), normal2x);
  check(await page.evaluate("document.getElementById('canvas').style.width") === '291px',
    'the canvas keeps its CSS size at devicePixelRatio 2');

  // A page loaded at devicePixelRatio 2 starts scaled.
  await load(page, `${server.url}/index.html`);
  checkImage('loaded-2x', await pageGauge(page, 2), normal2x);

  // The playground: the demo's gauge with each property as a control; a
  // change goes through the property's setter and the gauge shows it.
  await setScale(page, 1);
  await load(page, `${server.url}/playground.html`);
  check(await page.evaluate('document.title') === 'GleamGauge playground', 'the playground\'s title');
  checkImage('playground-start', await pageGauge(page, 1), normal);

  const edit = async (name, value) => {
    const error = await page.evaluate(`(() => {
      const input = document.getElementById('property-${name}');
      if (!input) return 'no control for ${name}';
      if (input.type === 'checkbox') { input.checked = ${JSON.stringify(value)} === 'True'; input.dispatchEvent(new Event('change')); }
      else { input.value = ${JSON.stringify(value)}; input.dispatchEvent(new Event('input')); }
      return input.nextElementSibling.textContent;
    })()`);
    await frames(page);
    return error;
  };

  // The gauge in the tab: the title starts with its progress and the icon is
  // drawn from its fraction (the 32 x 32 icon's bar has 30 columns inside,
  // so 50% fills columns 1 .. 15), green, then red for an error; unticked,
  // the page's own title comes back and the icon goes.
  const tab = () => page.evaluate(`(async () => {
    const link = document.getElementById('canvas-progress-icon');
    if (!link || !link.isConnected) return { title: document.title, icon: false };
    const image = new Image();
    image.src = link.href;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = c.height = 32;
    const context = c.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixel = (x) => Array.from(context.getImageData(x, 16, 1, 1).data).join(',');
    return { title: document.title, icon: true, size: image.width, first: pixel(1), last: pixel(15), after: pixel(16) };
  })()`);
  const inTab = async (on) => {
    await page.evaluate(`(() => { const box = document.getElementById('in-tab'); if (box.checked !== ${on}) box.click(); })()`);
    await frames(page);
  };
  await inTab(true);
  let shownTab = await tab();
  check(shownTab.title === '(50%) GleamGauge playground', `the title shows the progress ("${shownTab.title}")`);
  check(shownTab.icon && shownTab.size === 32 && shownTab.first === '0,170,0,255' && shownTab.last === '0,170,0,255' &&
    shownTab.after === '224,224,224,255', `the icon is filled to the middle in green (${JSON.stringify(shownTab)})`);
  await edit('State', 'gsError');
  shownTab = await tab();
  check(shownTab.title === '(50%, error) GleamGauge playground' && shownTab.first === '210,0,0,255',
    `an error shows in the title and in red in the icon (${JSON.stringify(shownTab)})`);
  await edit('State', 'gsNormal');
  await inTab(false);
  shownTab = await tab();
  check(shownTab.title === 'GleamGauge playground' && !shownTab.icon, `out of the tab again (${JSON.stringify(shownTab)})`);

  // The gauge's hint: once the pointer has rested on it, a tooltip element
  // over the page, at the pointer's column and 20 pixels (its cursor) below
  // it, drawn in the hint colour around dark text, read as a tooltip with
  // the hint's text; leaving the canvas takes it away.
  check(await edit('Hint', 'Copying files') === '' && await edit('ShowHint', 'True') === '',
    'the playground takes Hint and ShowHint');
  const canvasAt = await page.evaluate(`(() => { const r = document.getElementById('canvas').getBoundingClientRect();
    return [r.left, r.top]; })()`);
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: canvasAt[0] + 48, y: canvasAt[1] + 13 });
  const tip = await until('the tooltip', () => page.evaluate(`(() => {
    const tip = document.querySelector('[role=tooltip]');
    if (!tip || tip.style.display === 'none') return null;
    const r = tip.getBoundingClientRect();
    const pixels = tip.getContext('2d').getImageData(0, 0, tip.width, tip.height).data;
    let dark = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 100 && pixels[i + 1] < 100 && pixels[i + 2] < 100) ++dark;
    return { text: tip.textContent, left: r.left, top: r.top, corner: Array.from(pixels.slice(0, 4)).join(','), dark };
  })()`), 3000).catch(() => null);
  check(tip && tip.text === 'Copying files' && tip.left === canvasAt[0] + 48 && tip.top === canvasAt[1] + 33,
    `the hint shows as a tooltip below the pointer (${JSON.stringify(tip)}, the pointer at ${canvasAt[0] + 48},${canvasAt[1] + 13})`);
  check(tip && tip.corner === '255,255,225,255' && tip.dark >= 30,
    `the tooltip is drawn: dark text on the hint colour (${JSON.stringify(tip)})`);
  const { nodes: axNodes } = await page.send('Accessibility.getFullAXTree');
  check(axNodes.some((n) => !n.ignored && n.role?.value === 'tooltip' && n.name?.value === 'Copying files'),
    'the accessibility tree has the tooltip "Copying files"');
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: canvasAt[0] - 10, y: canvasAt[1] - 10 });
  check(await until('the tooltip to go', () => page.evaluate("!document.querySelector('[role=tooltip]')"), 3000)
    .catch(() => false), 'leaving the canvas takes the tooltip away');
  await edit('ShowHint', 'False');
  check(await edit('Position', '50') === '', 'the playground takes Position 50');
  check(await edit('Color', 'clRed') === '', 'the playground takes Color clRed');
  checkImage('playground-full-red', await pageGauge(page, 1), nativeGauge('full-red', 1, ['Position=50', 'Color=clRed']));
  const refusal = await edit('Color', 'clNoSuchColour');
  check(/clNoSuchColour/.test(refusal), `a bad value is refused with a message naming it ("${refusal}")`);
  checkImage('playground-after-refusal', await pageGauge(page, 1), nativeGauge('full-red', 1, ['Position=50', 'Color=clRed']));
  check(await edit('Percentage', 'True') === '' && await edit('ShowPosText', 'True') === '',
    'the playground takes the text switches');
  const withText = await pageGauge(page, 1);
  check(firstDifference(withText, nativeGauge('full-red', 1, ['Position=50', 'Color=clRed'])) !== null,
    'the gauge shows its text once ShowPosText is on');

  // A paint that fails (a gauge too large for any bitmap) is shown in our
  // error box over the window, which has the keyboard until Return ends it;
  // then the page goes on.
  await edit('Width', '40000');
  await edit('Height', '40000');
  const errorBox = await until('the error box', () => page.evaluate(`(() => {
    const box = document.getElementById('canvas-error-box');
    if (!box) return null;
    const pixels = box.getContext('2d').getImageData(0, 0, box.width, box.height).data;
    let red = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 180 && pixels[i + 1] < 80) ++red;
    return { label: box.getAttribute('aria-label'), role: box.getAttribute('role'), focused: document.activeElement === box, red };
  })()`));
  check(errorBox.role === 'alertdialog' && /too large/.test(errorBox.label) && errorBox.focused,
    `the error box tells the failure and has the keyboard (${JSON.stringify(errorBox)})`);
  check(errorBox.red > 20, 'the error box is drawn: its red sign is on its canvas');
  for (const type of ['keyDown', 'keyUp']) {
    await page.send('Input.dispatchKeyEvent', { type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  }
  await until('the error box to go', () => page.evaluate("!document.getElementById('canvas-error-box')"));
  check(await edit('Width', '273') === '' && await edit('Height', '17') === '' && await edit('ShowPosText', 'False') === '',
    'the playground goes on after the box');
  await frames(page);
  checkImage('playground-after-box', await pageGauge(page, 1), nativeGauge('full-red', 1, ['Position=50', 'Color=clRed']));
} catch (error) {
  failures.push(String(error.stack || error));
  console.error(error);
} finally {
  clearTimeout(watchdog);
  await browser.close();
  server.close();
}
if (failures.length) {
  console.error(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log('all checks passed');
