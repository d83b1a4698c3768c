// Firefox for the browser tests (velk_web.py), driven over WebDriver BiDi by puppeteer-core: one
// JSON request a line on stdin, {id, op, args}; one answer a line on stdout, {id, value} or
// {id, error}. Requests come one at a time. puppeteer-core is found through NODE_PATH.
'use strict';

const readline = require('readline');
const puppeteer = require('puppeteer-core');

// Nothing but answers may reach stdout.
const answer = process.stdout.write.bind(process.stdout);
console.log = console.info = console.debug = console.error;

let browser = null;
let page = null;
const consoleErrors = [];
const consoleWarnings = [];  // every other message of the console's

const KEYS = {
    Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight',
    Home: 'Home', End: 'End', PageDown: 'PageDown', F1: 'F1', F10: 'F10', Escape: 'Escape', Enter: 'Enter',
    Tab: 'Tab', space: ' ',
};

const ops = {
    // With `touch`, a touch screen's: coarse pointers, and the touch events that a viewport with
    // hasTouch delivers (Firefox reads these at its start). `scale`: the screen's device pixels to
    // a CSS pixel.
    async launch({ executable, profile, width, height, touch, scale }) {
        const prefs = touch ? {
            'dom.w3c_touch_events.enabled': 1,
            'ui.primaryPointerCapabilities': 1,
            'ui.allPointerCapabilities': 1,
        } : {};
        if (scale && scale !== 1)
            prefs['layout.css.devPixelsPerPx'] = String(scale);
        browser = await puppeteer.launch({
            browser: 'firefox',
            executablePath: executable,
            userDataDir: profile,
            headless: true,
            defaultViewport: { width, height },
            // Ours stops it (velk_web.py, and the launcher dies with us).
            handleSIGINT: false, handleSIGTERM: false, handleSIGHUP: false,
            protocolTimeout: 300000,
            extraPrefsFirefox: prefs,
        });
        page = (await browser.pages())[0] || await browser.newPage();
        page.on('console', message => {
            if (message.type() === 'error')
                consoleErrors.push('console: ' + message.text());
            else
                consoleWarnings.push('console ' + message.type() + ': ' + message.text());
        });
        page.on('pageerror', error => consoleErrors.push('page error: ' + (error && error.message || error)));
        return await browser.version();
    },

    async navigate({ url }) {
        await page.goto(url, { waitUntil: 'load', timeout: 120000 });
    },

    async js({ body, args }) {
        return await page.evaluate('(async function () {\n' + body + '\n}).apply(null, ' + JSON.stringify(args) + ')');
    },

    // Each chord: the modifiers held (Shift, Control, Alt) while the key is pressed.
    async keys({ chords }) {
        for (const [modifiers, name] of chords) {
            for (const modifier of modifiers)
                await page.keyboard.down(modifier);
            await page.keyboard.press(KEYS[name] || name);
            for (const modifier of modifiers.slice().reverse())
                await page.keyboard.up(modifier);
        }
    },

    async pointer({ actions }) {
        for (const [kind, a, b] of actions) {
            if (kind === 'move')
                await page.mouse.move(a, b);
            else if (kind === 'down')
                await page.mouse.down({ button: a });
            else
                await page.mouse.up({ button: a });
        }
    },

    // As the input's chooser would set them: the page gets input and change events.
    async files({ selector, paths }) {
        const input = await page.$(selector);
        if (!input)
            throw new Error('no ' + selector + ' in the page');
        try {
            await input.uploadFile(...paths);
        } finally {
            await input.dispose();
        }
    },

    async resize({ width, height }) {
        await page.setViewport({ width, height });
    },

    async console() {
        return consoleErrors.splice(0);
    },

    async warnings() {
        return consoleWarnings.splice(0);
    },

    // A phone's or tablet's screen: CSS pixels, device pixels to one, and whether it takes touch
    // (and is a phone's, whose viewport tag applies). A change of touch makes puppeteer reload the
    // page, and the reload counts as done before the page's downloads (the program, the bitmaps)
    // are; the load that follows (every caller loads the page afresh next) would cut them short,
    // which the service worker's fetches report as errors. So the page is left first.
    async emulate({ width, height, scale, touch }) {
        if (touch !== (page.viewport()?.hasTouch ?? false))
            await page.goto('about:blank');
        await page.setViewport({ width, height, deviceScaleFactor: scale, hasTouch: touch, isMobile: touch });
    },

    // One finger as real touch input, in one sequence that Firefox plays out at once (a tap, down
    // and up, is as short as it gets): ['down', x, y], ['move', x, y], ['up']. The points keep their
    // fractions, which puppeteer's touchscreen rounds away.
    async touch({ actions }) {
        const contact = { width: 1, height: 1, pressure: 0.5 };
        const steps = [];
        for (const [kind, x, y] of actions) {
            if (kind === 'up')
                steps.push({ type: 'pointerUp', button: 0 });
            else
                steps.push({ type: 'pointerMove', x, y, ...contact });
            if (kind === 'down')
                steps.push({ type: 'pointerDown', button: 0, ...contact });
        }
        await page.mainFrame().browsingContext.performActions([
            { type: 'pointer', id: 'velk-finger', parameters: { pointerType: 'touch' }, actions: steps },
        ]);
    },

    async close() {
        if (browser)
            await browser.close();
        browser = page = null;
    },
};

const lines = readline.createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on('line', line => {
    queue = queue.then(async () => {
        const { id, op, args } = JSON.parse(line);
        let reply;
        try {
            if (!ops[op])
                throw new Error('no operation ' + op);
            const value = await ops[op](args || {});
            reply = { id, value: value === undefined ? null : value };
        } catch (error) {
            reply = { id, error: String(error && error.stack || error) };
        }
        answer(JSON.stringify(reply) + '\n');
    });
});
lines.on('close', () => {
    queue.then(() => (browser ? browser.close() : null)).finally(() => process.exit(0));
});
