// The page around the program, one concern a module:
//   velk-program.js     what they share: the canvas, whether the program runs, the lines under it
//   velk-end.js         what the page shows once the program has ended
//   velk-no-webgl.js    a browser without WebGL, or one that takes it away
//   velk-pixels.js      how many pixels the picture is drawn with: the program's window size
//   velk-menu.js        the program's menus in HTML, by pointer and keyboard
//   velk-pointer.js     mouse, pen and finger on the picture
//   velk-keys.js        the on-screen keys of touch screens
//   velk-bitmaps.js     bitmaps dropped on the picture or chosen with the button
//   velk-layout.js      the help button of the layout (the rest is velk-page.css)
//   velk-fullscreen.js  full screen, and Esc in it
//   velk-app-shell.js   the service worker, for an installed app and a start without the network
// This one hands the program its Module, then loads it: the page's key and pointer listeners must
// come before the program's, which it adds as it starts.

import { canvas, say, sayProgram, status, velk } from './velk-program.js';
import { ended } from './velk-end.js';
import { noWebGL } from './velk-no-webgl.js';
import { frameDrawn, frameStarted, programStarted } from './velk-pixels.js';
import './velk-menu.js';
import './velk-pointer.js';
import './velk-keys.js';
import { bitmaps, trustTimes } from './velk-bitmaps.js';
import './velk-layout.js';
import './velk-fullscreen.js';
import './velk-app-shell.js';

window.Module = {
    canvas: canvas,
    print: sayProgram,
    printErr: sayProgram,
    velkFrameStarted: frameStarted,
    velkFrameDrawn: function () {
        velk.frames++;
        frameDrawn();
    },
    velkEnded: ended,
    velkNoWebGL: noWebGL,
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
program.src = 'velk.js';
document.body.appendChild(program);
