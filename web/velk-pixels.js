// How many pixels the picture is drawn with: the canvas's drawing buffer, which the program sees as
// its window. By default it is the picture's size in the screen's own pixels (its CSS size times
// devicePixelRatio, exactly as the browser rasterises it where the engine says so), so that a 2x or
// 3x screen gets a sharp picture; it follows every change of that size: a resized window, a phone
// turned, a zoom, a move to another screen, full screen. The program sees each change as its window
// resized to the new size, as GLUT's default reshape on the desktop handles it.
//
// Where redraws at the screen's pixels are slow (a machine that draws WebGL in software), the
// buffer steps down by the budget rule (budgetSide), never below the desktop's 800 pixels or the
// screen's own if fewer. The address may ask for either extreme: ?pixels=800 draws the desktop's
// fixed 800 x 800 frame whatever the screen, ?pixels=screen the screen's pixels whatever they cost.
// The help says what is drawn, and why.

import { canvas, running, say } from './velk-program.js';

// The desktop program's window, at which its frames are the desktop's to the pixel.
const DESKTOP = 800;
// Redraws slower than this (a frame at 30 frames a second) step the buffer down.
const BUDGET_MS = 33;
// Each step down takes this share off a side (a little over a third of the pixels).
const STEP = 0.8;
// Redraws timed at a size before the rule is asked again; the first one drawn at a new size is
// left out, as it pays for the new buffer (and, at the start, for the textures and shaders).
const TIMED = 3;

// The side to draw a picture of `screen` pixels a side with, given `measured`: a Map from sides
// drawn at to the median time of their redraws, in ms. The screen's side, unless redraws at it or at
// a side no larger took longer than the budget; then the first of the steps down from it for which
// none did, and never less than the smaller of the desktop's side and the screen's.
export function budgetSide(screen, measured) {
    const floor = leastSide(screen);
    for (let side = screen; side > floor; side = Math.max(floor, Math.floor(side * STEP))) {
        let slow = false;
        for (const [drawn, ms] of measured)
            slow = slow || (drawn <= side && ms > BUDGET_MS);
        if (!slow)
            return side;
    }
    return floor;
}

// Below this nothing is gained over the desktop's frame.
function leastSide(screen) {
    return Math.min(DESKTOP, screen);
}

const help = document.getElementById('velk-pixels');
const asked = new URLSearchParams(location.search).get('pixels');
const mode = asked === String(DESKTOP) ? 'desktop' : asked === 'screen' ? 'screen' : 'budget';
if (asked !== null && mode === 'budget')
    say('velk: the address asks for pixels=' + asked + ', which is neither 800 nor screen; ' +
        'the picture is drawn at the screen\'s pixels, as fast redraws allow');

let screen = null;  // the picture's size in the screen's pixels, [width, height]
let cssSize = null;  // and in CSS pixels
let exact = false;  // whether the engine gives the size in the screen's pixels itself
const measured = new Map();
let timing = null;  // the redraws being timed at the present size: {side, skip, times}
let frameStart = 0;

function wanted() {
    if (mode === 'desktop')
        return [DESKTOP, DESKTOP];
    if (mode === 'screen')
        return screen;
    const full = Math.max(screen[0], screen[1]);
    const side = budgetSide(full, measured);
    return side === full ? screen : screen.map(n => Math.max(1, Math.round(n * side / full)));
}

function describe(size) {
    const drawn = size[0] + ' x ' + size[1], shown = screen[0] + ' x ' + screen[1];
    if (mode === 'desktop')
        return 'The picture is drawn at ' + drawn + ' pixels, the desktop\'s frame, as the address asks ' +
            '(pixels=800), and scaled to the screen\'s ' + shown + '.';
    if (mode === 'screen')
        return 'The picture is drawn at the screen\'s own ' + drawn + ' pixels, whatever they cost, as ' +
            'the address asks (pixels=screen).';
    if (size[0] === screen[0] && size[1] === screen[1])
        return 'The picture is drawn at the screen\'s own ' + drawn + ' pixels; ?pixels=800 at the end ' +
            'of the address draws the desktop\'s 800 x 800 frame instead.';
    let slowest = 0;
    for (const [drawnAt, ms] of measured)
        if (drawnAt > Math.max(size[0], size[1]))
            slowest = Math.max(slowest, ms);
    return 'The picture is drawn at ' + drawn + ' pixels, fewer than the screen\'s ' + shown + ', as ' +
        'redraws there took ' + Math.round(slowest) + ' ms, more than ' + BUDGET_MS + ' ms; ?pixels=screen ' +
        'at the end of the address draws the screen\'s own pixels whatever they cost, ?pixels=800 the ' +
        'desktop\'s 800 x 800 frame.';
}

// Gives the buffer the size wanted now, and the program its window's new size. Only while the
// program runs: before its main has sized its window there is nothing to resize, and once it has
// ended the picture it left stays as it is, scaled.
function resize() {
    if (!screen || !running())
        return;
    const size = wanted();
    help.textContent = describe(size);
    if (canvas.width === size[0] && canvas.height === size[1])
        return;
    canvas.width = size[0];
    canvas.height = size[1];
    const side = Math.max(size[0], size[1]);
    timing = mode === 'budget' && side > leastSide(Math.max(screen[0], screen[1])) ?
        { side: side, skip: 1, times: [] } : null;
    Module._velk_web_reshape(size[0], size[1]);
}

// The picture's size in the screen's pixels, and whether the engine gave it (`exact`).
function screenSize(entry) {
    const device = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    exact = Boolean(device);
    if (exact)
        return [device.inlineSize, device.blockSize];
    return cssSize.map(n => Math.round(n * window.devicePixelRatio));
}

const observer = new ResizeObserver(function (entries) {
    const entry = entries[entries.length - 1];
    const box = entry.contentBoxSize[0];
    // Hidden (no WebGL), the canvas has no size worth drawing at.
    if (!box || !box.inlineSize || !box.blockSize)
        return;
    cssSize = [box.inlineSize, box.blockSize];
    screen = screenSize(entry);
    resize();
});
try {
    observer.observe(canvas, { box: 'device-pixel-content-box' });
} catch (error) {
    observer.observe(canvas);  // an engine that gives the content box only (WebKit)
}

// A move to a screen of another scale changes devicePixelRatio and no CSS size: where the engine
// gives no size in the screen's pixels, the observer above says nothing of it.
function watchRatio() {
    matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)').addEventListener('change', function () {
        if (cssSize && !exact)
            screen = cssSize.map(n => Math.round(n * window.devicePixelRatio));
        resize();
        watchRatio();
    }, { once: true });
}
watchRatio();

// The program's main has run and sized its window: now it may be given the picture's.
export function programStarted() {
    resize();
}

export function frameStarted() {
    frameStart = performance.now();
}

// While redraws are timed, each one is read back (one pixel, which waits until the frame is drawn)
// and timed from the start of the program's display.
export function frameDrawn() {
    if (!timing || !running())
        return;
    if (timing.skip > 0) {
        timing.skip--;
        return;
    }
    const gl = Module.ctx;
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    timing.times.push(performance.now() - frameStart);
    if (timing.times.length < TIMED)
        return;
    const times = timing.times.sort((a, b) => a - b);
    measured.set(timing.side, times[times.length >> 1]);
    timing = null;
    resize();
}
