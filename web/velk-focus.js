// The keys of the page rather than the program's: Tab and Shift+Tab move the focus through the
// picture and the page's buttons, and Enter or Space presses the button that has it. The program
// acts on none of them, but its GLUT listens on the whole window and cancels what the browser would
// do with every key it knows, so these never reach it: this module is loaded before the program.

import { canvas, isTab } from './velk-program.js';

function pageKey(event) {
    if (isTab(event))
        return true;
    const active = document.activeElement;
    return (event.key === 'Enter' || event.key === ' ') && active !== null && active !== canvas &&
        active !== document.body && active.matches('button, input, [tabindex]');
}

for (const type of ['keydown', 'keyup']) {
    window.addEventListener(type, function (event) {
        if (pageKey(event))
            event.stopImmediatePropagation();
    }, true);
}
