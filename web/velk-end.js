// What the page shows once the program has ended (q, Esc or Quit): the picture stays, dimmed, and
// takes no more input; the keys are the page's again.

import { canvas, status, velk } from './velk-program.js';
import { closeMenu } from './velk-menu.js';
import { disableKeys } from './velk-keys.js';
import { disableChooser } from './velk-bitmaps.js';

export function ended() {
    velk.ended = true;
    closeMenu();
    disableKeys();
    disableChooser();
    canvas.classList.add('ended');
    canvas.blur();
    status.textContent = 'Velk has ended. Reload the page to start it again.';
}
