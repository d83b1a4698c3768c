// The on-screen keys of touch screens: a button for every key the program acts on. Each sends the
// key event the keyboard sends, so the program's own key callbacks run; held, an arrow repeats as a
// held key does.

import { canvas, running, velk } from './velk-program.js';

const controls = document.querySelectorAll('#velk-touch button');

const KEY_CODES = { ArrowUp: 38, ArrowDown: 40, ArrowLeft: 37, ArrowRight: 39, l: 76, f: 70, u: 85, q: 81 };
const REPEAT_DELAY_MS = 500, REPEAT_EVERY_MS = 33;

function sendKey(type, key, repeat) {
    if (velk.ended)
        return;
    const event = new KeyboardEvent(type, {
        key: key, code: key.length === 1 ? 'Key' + key.toUpperCase() : key, repeat: repeat,
        bubbles: true, cancelable: true,
    });
    // The legacy codes GLUT reads, which not every browser lets the constructor set.
    Object.defineProperty(event, 'keyCode', { value: KEY_CODES[key] });
    Object.defineProperty(event, 'which', { value: KEY_CODES[key] });
    canvas.dispatchEvent(event);
}

for (const control of controls) {
    const key = control.dataset.key;
    let held = null;
    control.addEventListener('pointerdown', function (event) {
        event.preventDefault();
        if (held || !running())
            return;
        control.setPointerCapture(event.pointerId);
        const hold = { id: event.pointerId, timer: 0 };
        held = hold;
        sendKey('keydown', key, false);
        if (key.startsWith('Arrow')) {
            const repeat = function () {
                // Once Velk has ended the button may never see the finger lift.
                if (!running())
                    return;
                sendKey('keydown', key, true);
                hold.timer = setTimeout(repeat, REPEAT_EVERY_MS);
            };
            hold.timer = setTimeout(repeat, REPEAT_DELAY_MS);
        }
    });
    const letGo = function (event) {
        if (!held || event.pointerId !== held.id)
            return;
        clearTimeout(held.timer);
        held = null;
        sendKey('keyup', key, false);
    };
    control.addEventListener('pointerup', letGo);
    control.addEventListener('pointercancel', letGo);
    control.addEventListener('lostpointercapture', letGo);
    // Enter or Space on the focused button, or a screen reader's activation: one press.
    control.addEventListener('click', function (event) {
        if (event.detail === 0) {
            sendKey('keydown', key, false);
            sendKey('keyup', key, false);
        }
    });
    control.addEventListener('contextmenu', function (event) {
        event.preventDefault();
    });
}

export function disableKeys() {
    for (const button of controls)
        button.disabled = true;
}
