// The pointer on the picture: mouse, pen and finger alike, as pointer events. The program gets its
// buttons and drags in the canvas's own pixels, however large the page shows the canvas. One
// pointer at a time, as there is one mouse; a finger or a pen held still opens the menu, as the
// right button does; a press outside an open menu closes it.

import { canvas, running, runProgram, velk } from './velk-program.js';
import { closeMenu, menuBox, menuOpen, openMenu } from './velk-menu.js';

const LONG_PRESS_MS = 500;
const SLOP = 10;  // CSS pixels a finger may wander and still be held still
const BUTTON_BITS = [1, 4, 2];  // event.button's bit in event.buttons
let press = null;  // the pointer holding a button down on the picture

// The button an event presses, or -1. Only the first button of a mouse comes as a pointerdown:
// one pressed while another is held comes as a pointermove (under WebKitGTK's WebDriver, whose
// right button never comes up, every press after a right click is one).
function pressedBy(event) {
    if (event.type === 'pointerdown')
        return event.button;
    return event.button >= 0 && (event.buttons & BUTTON_BITS[event.button]) ? event.button : -1;
}

function canvasPoint(event) {
    const r = canvas.getBoundingClientRect();
    return [Math.floor((event.clientX - r.left) * canvas.width / r.width),
        Math.floor((event.clientY - r.top) * canvas.height / r.height)];
}

function sendButton(button, down, at) {
    velk.pointer = at;
    runProgram(function () {
        Module._velk_web_button(button, down ? 1 : 0, at[0], at[1]);
    });
}

function longPress() {
    const held = press;
    held.timer = 0;
    if (!running())
        return;
    held.menu = true;
    sendButton(held.button, false, held.at);
    openMenu(held.x, held.y, false);
}

function startPress(event) {
    canvas.focus({ preventScroll: true });
    if (!running() || press || event.button === 2)
        return;
    event.preventDefault();
    canvas.setPointerCapture(event.pointerId);
    press = { id: event.pointerId, button: event.button, buttons: event.buttons, at: canvasPoint(event),
        x: event.clientX, y: event.clientY, timer: 0, menu: false };
    if (event.pointerType !== 'mouse')
        press.timer = setTimeout(longPress, LONG_PRESS_MS);
    sendButton(press.button, true, press.at);
}
canvas.addEventListener('pointerdown', startPress);

canvas.addEventListener('pointermove', function (event) {
    if (!press) {
        if (pressedBy(event) >= 0)
            startPress(event);
        return;
    }
    if (event.pointerId !== press.id || press.menu || !running())
        return;
    const at = canvasPoint(event);
    // Another button of the same mouse, down or up; the press ends with its own button's. What
    // changed is told by `buttons`: WebKitGTK's WebDriver names a button in moves that change none.
    const changed = event.buttons ^ press.buttons;
    press.buttons = event.buttons;
    for (const button of [0, 1]) {
        if (!(changed & BUTTON_BITS[button]))
            continue;
        const down = (event.buttons & BUTTON_BITS[button]) !== 0;
        if (!down && button === press.button) {
            release(event);
            return;
        }
        sendButton(button, down, at);
    }
    if (press.timer && Math.hypot(event.clientX - press.x, event.clientY - press.y) > SLOP) {
        clearTimeout(press.timer);
        press.timer = 0;
    }
    if (at[0] === press.at[0] && at[1] === press.at[1])
        return;
    press.at = at;
    velk.pointer = at;
    runProgram(function () {
        Module._velk_web_motion(at[0], at[1]);
    });
});

function release(event) {
    if (!press || event.pointerId !== press.id)
        return;
    const held = press;
    press = null;
    clearTimeout(held.timer);
    // Ended by its button with another still held, the pointer would stay captured.
    if (canvas.hasPointerCapture(held.id))
        canvas.releasePointerCapture(held.id);
    if (!held.menu && running())
        sendButton(event.button >= 0 ? event.button : held.button, false,
            event.type === 'pointercancel' ? held.at : canvasPoint(event));
}
canvas.addEventListener('pointerup', release);
canvas.addEventListener('pointercancel', release);

canvas.addEventListener('contextmenu', function (event) {
    event.preventDefault();
    // A finger's long press opens the menu on the page's own timer (see above), and the keyboard's
    // menu is open already.
    if (running() && !menuOpen() && !press)
        openMenu(event.clientX, event.clientY, false);
});

// Captured before the program's own listeners: the press that closes the menu reaches nothing else.
function closeOnPressElsewhere(event) {
    if (!menuOpen() || menuBox.contains(event.target) || pressedBy(event) < 0)
        return;
    event.stopImmediatePropagation();
    event.preventDefault();
    closeMenu();
}
window.addEventListener('pointerdown', closeOnPressElsewhere, true);
window.addEventListener('pointermove', closeOnPressElsewhere, true);
