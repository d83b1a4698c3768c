// What every part of the page shares about the program: the canvas it draws on, whether it runs,
// and the lines it and the page say under the picture.

export const canvas = document.getElementById('canvas');
export const status = document.getElementById('velk-status');
const log = document.getElementById('velk-log');

// Read by the tests, and harmless to anyone else. `pointer`: the last position handed to the
// program, in the canvas's pixels.
export const velk = { frames: 0, ended: false, pointer: null };
window.velk = velk;

// `Module` is the program's (see velk-page.js); it has run once its main has.
export function running() {
    return !velk.ended && !velk.noWebGL && Module.calledRun;
}

export function say(line) {
    const div = document.createElement('div');
    div.textContent = line;
    log.appendChild(div);
    // The box keeps a few lines in view; the newest is the one to read.
    log.scrollTop = log.scrollHeight;
}

// The GL emulation's notes to developers about itself, which say nothing to a person.
export function sayProgram(line) {
    if (!line.startsWith('WARNING: using emscripten GL'))
        say(line);
}

// Leaving an input handler the way the program ends (see endProgram) is not an error.
window.addEventListener('error', function (event) {
    if (event.error === 'unwind')
        event.preventDefault();
});

export function runProgram(call) {
    try {
        call();
    } catch (e) {
        if (e !== 'unwind')
            throw e;
    }
}

// Shift+Tab comes from WebKitGTK as key "Unidentified" (GTK's ISO_Left_Tab), with Tab's code.
export function isTab(event) {
    return event.key === 'Tab' || event.keyCode === 9;
}
