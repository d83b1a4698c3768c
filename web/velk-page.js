// The page around the program, one concern a module:
//   velk-program.js     what they share: the canvas, whether the program runs, the lines under it
//   velk-end.js         what the page shows once the program has ended
//   velk-no-webgl.js    a browser without WebGL, or one that takes it away
//   velk-pixels.js      how many pixels the picture is drawn with: the program's window size
//   velk-menu.js        the program's menus in HTML, by pointer and keyboard
//   velk-pointer.js     mouse, pen and finger on the picture
//   velk-keys.js        the on-screen keys of touch screens
//   velk-bitmaps.js     bitmaps dropped on the picture or chosen with the button
//   velk-layout.js      the help button of the layout (the rest is velk-page.css), and its dialog
//   velk-focus.js       Tab through the page, and the keys a focused button takes
//   velk-fullscreen.js  full screen, and Esc in it
//   velk-app-shell.js   the service worker, for an installed app and a start without the network
// and velk-load.js, a script in the page ahead of them all, which names a file that does not come.
// This one fetches what the program reads, hands the program its Module, then loads it: the page's
// key and pointer listeners must come before the program's, which it adds as it starts.

import { canvas, say, sayProgram, status, velk } from './velk-program.js';
import { ended } from './velk-end.js';
import { noWebGL } from './velk-no-webgl.js';
import { frameDrawn, frameStarted, programStarted } from './velk-pixels.js';
import './velk-menu.js';
import './velk-pointer.js';
import './velk-keys.js';
import { bitmaps, trustTimes } from './velk-bitmaps.js';
import './velk-layout.js';
import './velk-focus.js';
import './velk-fullscreen.js';
import { registerWorker } from './velk-app-shell.js';

// The address the page has for a file: that of its bytes, which the build gives the HTML (and
// the HTML's preloads of it).
function address(file) {
    const link = document.querySelector('link[rel=preload][href^="' + file + '"]');
    return link ? link.getAttribute('href') : file;
}

// The file's response; on any other answer the page says so, and the promise never settles: the
// program waits for it, and does not start.
function need(file) {
    return new Promise(function (resolve) {
        velkLoad.fetch(address(file)).then(function (response) {
            if (response && response.ok)
                resolve(response);
            else
                velkLoad.failed(file, response);
        }, function (error) {
            velkLoad.failed(file, 'it could not be fetched (' + error.message + ')');
        });
    });
}

// The program's code, compiled while velk.js comes and runs. As it streams in where the server
// says what it is; whole where it does not (WebAssembly's streaming wants that type).
const compiled = need('velk.wasm').then(function (response) {
    if (/^application\/wasm\b/i.test(response.headers.get('Content-Type') || ''))
        return WebAssembly.compileStreaming(response);
    return response.arrayBuffer().then(WebAssembly.compile);
}).catch(function (error) {
    velkLoad.failed('velk.wasm', 'this browser cannot run it (' + error.message + ')',
        'update the browser, or try another one');
    return new Promise(function () {});
});

// velk.data: the three bitmaps one after the other, each as long as its header says, gzip-compressed
// (a host that compresses nothing still sends a fifth of them).
function unpack(buffer) {
    const packed = new Uint8Array(buffer);
    // A host may serve it marked as compressed, which the browser has then undone.
    if (packed[0] !== 0x1f || packed[1] !== 0x8b)
        return Promise.resolve(packed);
    if (typeof DecompressionStream !== 'function') {
        velkLoad.failed('velk.data', 'this browser cannot unpack it', 'update the browser, or try another one');
        return new Promise(function () {});
    }
    return new Response(new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip')))
        .arrayBuffer().then(function (unpacked) {
            return new Uint8Array(unpacked);
        });
}

function split(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let at = 0;
    const files = bitmaps.map(function (name) {
        const size = at + 6 <= bytes.length && bytes[at] === 0x42 && bytes[at + 1] === 0x4d ? view.getUint32(at + 2, true) : 0;
        if (size < 6 || at + size > bytes.length)
            throw new Error('it does not hold ' + name + ' where it should');
        const file = [name, bytes.subarray(at, at + size)];
        at += size;
        return file;
    });
    if (at !== bytes.length)
        throw new Error('it holds more than the three bitmaps');
    return files;
}

const bitmapFiles = need('velk.data').then(function (response) {
    return response.arrayBuffer();
}).then(unpack).then(split).catch(function (error) {
    velkLoad.failed('velk.data', error.message);
    return new Promise(function () {});
});

window.Module = {
    canvas: canvas,
    print: sayProgram,
    printErr: sayProgram,
    velkFrameStarted: frameStarted,
    velkFrameDrawn: function () {
        velk.frames++;
        frameDrawn();
        // Only now: at a first visit it fetches every file of the site to keep, which the first
        // frame need not wait for, and most of them are in the browser's cache by then.
        if (velk.frames === 1)
            setTimeout(registerWorker);
    },
    velkEnded: ended,
    velkNoWebGL: noWebGL,
    instantiateWasm: function (imports, receive) {
        compiled.then(function (module) {
            return WebAssembly.instantiate(module, imports);
        }).then(function (instance) {
            receive(instance);
        }, function (error) {
            velkLoad.failed('velk.wasm', 'this browser cannot run it (' + error.message + ')',
                'update the browser, or try another one');
        });
        return {};
    },
    // The working directory's bitmaps, before main reads them.
    preRun: [function () {
        Module.addRunDependency('velk.data');
        bitmapFiles.then(function (files) {
            for (const [name, bytes] of files)
                FS.writeFile('/' + name, bytes);
            Module.removeRunDependency('velk.data');
        });
    }],
    onRuntimeInitialized: function () {
        for (const name of bitmaps)
            trustTimes('/' + name);
    },
    // Once the program's main has run: it may have stopped for want of WebGL.
    postRun: function () {
        if (velk.noWebGL)
            return;
        status.textContent = 'Velk is running.';
        programStarted();
        canvas.focus({ preventScroll: true });
    },
    onAbort: function (what) {
        say('velk: the program stopped: ' + what);
    },
};

const program = document.createElement('script');
program.src = address('velk.js');
document.body.appendChild(program);
