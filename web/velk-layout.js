// The layout itself is the style sheet's (velk-page.css): the largest square picture that fits
// beside or under what must stay in view. What it needs from here is the help button, which on a
// touch screen held sideways stands for the controls' text that finds no room there: opened, the
// text is a dialog over the page, which keeps the focus and every key until it is closed.

import { isTab } from './velk-program.js';

const help = document.getElementById('velk-help');
const helpButton = document.getElementById('velk-help-button');
const helpClose = document.getElementById('velk-help-close');
// Where the style sheet puts the text behind the button.
const behindButton = window.matchMedia('(pointer: coarse) and (orientation: landscape)');

function helpOpen() {
    return document.body.classList.contains('velk-help-open');
}

function showHelp(open, focus) {
    document.body.classList.toggle('velk-help-open', open);
    helpButton.setAttribute('aria-expanded', String(open));
    help.setAttribute('role', open ? 'dialog' : 'region');
    if (open)
        help.setAttribute('aria-modal', 'true');
    else
        help.removeAttribute('aria-modal');
    if (focus !== false)
        (open ? helpClose : helpButton).focus({ preventScroll: true });
}

helpButton.addEventListener('click', function () {
    showHelp(!helpOpen());
});
helpClose.addEventListener('click', function () {
    showHelp(false);
});
// Turned upright, the text is on the page again.
behindButton.addEventListener('change', function () {
    if (!behindButton.matches && helpOpen())
        showHelp(false, false);
});

function focusable() {
    return Array.from(help.querySelectorAll('button:not([disabled])')).filter(function (button) {
        return button.getClientRects().length > 0;
    });
}

// While it is open and has the focus, the keys are the dialog's: Esc closes it (rather than ending
// Velk, whose keys are the whole window's), Tab and Shift+Tab go round its buttons, and nothing
// reaches the program behind it.
window.addEventListener('keydown', function (event) {
    if (!helpOpen() || !help.contains(document.activeElement))
        return;
    event.stopImmediatePropagation();
    if (event.key === 'Escape') {
        event.preventDefault();
        showHelp(false);
    } else if (isTab(event)) {
        const buttons = focusable();
        const at = buttons.indexOf(document.activeElement);
        const next = event.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : (at + 1) % buttons.length;
        event.preventDefault();
        buttons[next].focus({ preventScroll: true });
    }
}, true);
window.addEventListener('keyup', function (event) {
    if (helpOpen() && help.contains(document.activeElement))
        event.stopImmediatePropagation();
}, true);

// Focus that goes elsewhere while it is open (a click beside it) comes back.
document.addEventListener('focusin', function (event) {
    if (helpOpen() && !help.contains(event.target))
        helpClose.focus({ preventScroll: true });
});
