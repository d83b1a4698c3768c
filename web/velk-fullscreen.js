// Full screen through the Fullscreen API: the whole page, so that the picture, the on-screen keys
// and the menu (which is the page's, not the canvas's) all come along, laid out anew for the
// screen. The button is hidden where the browser has no such API (an iPhone's Safari: installed
// as an app, Velk has the whole screen there).
//
// Browsers leave full screen on Esc, which is also Velk's key to end. An Esc pressed in full
// screen only leaves it: the page takes it before the program's handlers, whether the browser
// passes it on first (and leaves by itself) or does not leave at all (a browser under automation),
// and one that reaches the page just after the browser has left, stamped with a time before the
// leaving, is the same press. Leaving by the button involves no Esc: the next one ends Velk,
// however soon it comes.

import { canvas, say } from './velk-program.js';

const button = document.getElementById('velk-fullscreen');
const ROOT = document.documentElement;
// When the page last left full screen other than by the button, on the events' clock.
let leftAt = -Infinity;
let leavingByButton = false;

function label() {
    const full = document.fullscreenElement !== null;
    button.textContent = full ? 'Leave full screen' : 'Full screen';
    button.setAttribute('aria-pressed', String(full));
}

if (document.fullscreenEnabled) {
    button.hidden = false;
    label();
}

button.addEventListener('click', function () {
    if (document.fullscreenElement) {
        leavingByButton = true;
        document.exitFullscreen().catch(function () {
            leavingByButton = false;
        });
        return;
    }
    ROOT.requestFullscreen({ navigationUI: 'hide' }).then(function () {
        canvas.focus({ preventScroll: true });
    }, function (error) {
        say('velk: the browser did not let the page go full screen: ' + error.message);
    });
});

document.addEventListener('fullscreenchange', function (event) {
    if (!document.fullscreenElement) {
        if (!leavingByButton)
            leftAt = event.timeStamp;
        leavingByButton = false;
    }
    label();
});

window.addEventListener('keydown', function (event) {
    if (event.key !== 'Escape')
        return;
    if (document.fullscreenElement) {
        document.exitFullscreen().catch(function () {});
    } else if (event.timeStamp > leftAt + 100) {
        return;
    }
    event.stopImmediatePropagation();
    event.preventDefault();
}, true);
