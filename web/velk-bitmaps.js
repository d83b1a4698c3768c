// Bitmaps dropped on the picture or chosen with the "Replace a bitmap" button: written into the
// program's file system under the name the program reads, so that its next frame shows them.

import { canvas, running, say, velk } from './velk-program.js';

const chooser = document.getElementById('velk-file');
const chooseButton = document.getElementById('velk-choose');
export const bitmaps = ['grass.bmp', 'Wall.bmp', 'car.bmp'];

function replaceBitmap(name, bytes) {
    const path = '/' + name;
    // A new file each time: the program tells files apart by identity, and this one is new.
    try {
        FS.unlink(path);
    } catch (e) {
        // There was none.
    }
    FS.writeFile(path, bytes);
    trustTimes(path);
    Module._velk_web_redisplay();
}

// The page is the only writer of this file system and always makes a new file, so a file's
// identity alone tells whether its bytes changed: times in the past spare the program the
// re-reading it does on a real disk while a file's times are too recent to trust.
export function trustTimes(path) {
    FS.utime(path, 0, 0);
}

// `how`: "dropped" or "chosen", for the messages; otherwise both go the same way.
function given(file, how) {
    const name = bitmaps.find(function (b) {
        return b.toLowerCase() === file.name.toLowerCase();
    });
    if (!name) {
        say('velk: ' + file.name + ' is not one of velk\'s bitmaps; give a file named grass.bmp, Wall.bmp or car.bmp');
        return;
    }
    file.arrayBuffer().then(function (buffer) {
        if (!velk.ended)
            replaceBitmap(name, new Uint8Array(buffer));
    }, function () {
        say('velk: cannot read the ' + how + ' ' + file.name);
    });
}

function givenFiles(files, how) {
    if (!running()) {
        say('velk: ' + (velk.ended ? 'Velk has ended' : 'Velk is still loading') + '; the ' + how + ' file is not used');
        return;
    }
    for (const file of files)
        given(file, how);
}

canvas.addEventListener('dragover', function (event) {
    event.preventDefault();
});
canvas.addEventListener('drop', function (event) {
    event.preventDefault();
    givenFiles(event.dataTransfer ? event.dataTransfer.files : [], 'dropped');
});

chooseButton.addEventListener('click', function () {
    chooser.click();
});
chooser.addEventListener('change', function () {
    const files = Array.from(chooser.files);
    // The same file chosen again is a change too.
    chooser.value = '';
    givenFiles(files, 'chosen');
});

export function disableChooser() {
    chooseButton.disabled = true;
}
