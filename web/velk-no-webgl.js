// A browser without WebGL, and one that takes WebGL away while Velk runs.

import { canvas, say, status, velk } from './velk-program.js';

// The program has stopped before drawing anything (see glutCreateWindow in the web seam).
export function noWebGL() {
    velk.noWebGL = true;
    document.body.classList.add('no-webgl');
    status.textContent = 'Velk cannot run here: it draws with WebGL, which this browser does not give it. ' +
        'Try turning on hardware acceleration (or WebGL) in the browser\'s settings, updating the browser, ' +
        'or another browser.';
}

canvas.addEventListener('webglcontextlost', function (event) {
    event.preventDefault();
    say('velk: the browser took the WebGL context away, so the picture can no longer be drawn; reload the page to start again');
});
