// The page around the program: the canvas and its context, the program's output, its menus in
// HTML, bitmaps dropped on the picture, and what the page shows once the program has ended.
'use strict';

(function () {
    const canvas = document.getElementById('canvas');
    const log = document.getElementById('velk-log');
    const status = document.getElementById('velk-status');
    const menuBox = document.getElementById('velk-menu');
    const bitmaps = ['grass.bmp', 'Wall.bmp', 'car.bmp'];

    // Read by the tests, and harmless to anyone else.
    const velk = { frames: 0, ended: false };
    window.velk = velk;

    // The GL emulation's notes to developers about itself, which say nothing to a person.
    function sayProgram(line) {
        if (!line.startsWith('WARNING: using emscripten GL'))
            say(line);
    }

    function say(line) {
        const div = document.createElement('div');
        div.textContent = line;
        log.appendChild(div);
    }

    // The frame stays readable after it is shown (for tests and screenshots): GLUT makes the
    // context without asking for that.
    const getContext = canvas.getContext.bind(canvas);
    canvas.getContext = function (type, attributes) {
        return getContext(type, Object.assign({}, attributes, { preserveDrawingBuffer: true }));
    };

    // Leaving an input handler the way the program ends (see endProgram) is not an error.
    window.addEventListener('error', function (event) {
        if (event.error === 'unwind')
            event.preventDefault();
    });

    function runProgram(call) {
        try {
            call();
        } catch (e) {
            if (e !== 'unwind')
                throw e;
        }
    }

    // --- The program's end ---------------------------------------------------------------------

    function ended() {
        velk.ended = true;
        closeMenu();
        canvas.classList.add('ended');
        canvas.blur();
        status.textContent = 'Velk has ended. Reload the page to start it again.';
    }

    // --- A browser without WebGL ------------------------------------------------------------------

    // The program has stopped before drawing anything (see glutCreateWindow in the web seam).
    function noWebGL() {
        velk.noWebGL = true;
        document.body.classList.add('no-webgl');
        status.textContent = 'Velk cannot run here: it draws with WebGL, which this browser does not give it. ' +
            'Try turning on hardware acceleration (or WebGL) in the browser\'s settings, updating the browser, ' +
            'or another browser.';
    }

    // --- The menu ------------------------------------------------------------------------------

    function closeMenu() {
        menuBox.hidden = true;
        menuBox.replaceChildren();
    }

    function menuOpen() {
        return !menuBox.hidden;
    }

    function buildMenu(menu, box) {
        for (const entry of menu.entries) {
            const item = document.createElement('div');
            item.className = 'velk-menu-item';
            const label = document.createElement('div');
            label.className = 'velk-menu-entry';
            label.textContent = entry.label;
            item.appendChild(label);
            if (entry.submenu) {
                item.classList.add('has-submenu');
                const sub = document.createElement('div');
                sub.className = 'velk-submenu';
                sub.hidden = true;
                buildMenu(entry.submenu, sub);
                item.appendChild(sub);
                const open = function () {
                    for (const other of box.children)
                        if (other !== item && other.classList.contains('open')) {
                            other.classList.remove('open');
                            other.lastChild.hidden = true;
                        }
                    item.classList.add('open');
                    sub.hidden = false;
                };
                item.addEventListener('mouseenter', open);
                label.addEventListener('click', open);
            } else {
                item.addEventListener('mouseenter', function () {
                    for (const other of box.children)
                        if (other.classList.contains('open')) {
                            other.classList.remove('open');
                            other.lastChild.hidden = true;
                        }
                });
                label.addEventListener('click', function (event) {
                    event.stopPropagation();
                    closeMenu();
                    runProgram(function () {
                        Module._velk_web_choose(menu.menu, entry.value);
                    });
                });
            }
            box.appendChild(item);
        }
    }

    function openMenu(x, y) {
        closeMenu();
        const menu = JSON.parse(Module.UTF8ToString(Module._velk_web_menu()));
        if (!menu)
            return;
        buildMenu(menu, menuBox);
        menuBox.style.left = x + 'px';
        menuBox.style.top = y + 'px';
        menuBox.hidden = false;
    }

    canvas.addEventListener('contextmenu', function (event) {
        event.preventDefault();
        if (!velk.ended && Module.calledRun)
            openMenu(event.clientX, event.clientY);
    });
    menuBox.addEventListener('contextmenu', function (event) {
        event.preventDefault();
    });

    // Registered before the program's own handlers (velk.js loads after this script), so that
    // while the menu is open the keys and clicks meant for it never reach the program: Esc closes
    // the menu, as a click elsewhere does, and does not end Velk.
    window.addEventListener('keydown', function (event) {
        if (!menuOpen())
            return;
        event.stopImmediatePropagation();
        event.preventDefault();
        if (event.key === 'Escape')
            closeMenu();
    }, true);
    window.addEventListener('mousedown', function (event) {
        if (!menuOpen() || menuBox.contains(event.target))
            return;
        event.stopImmediatePropagation();
        event.preventDefault();
        closeMenu();
    }, true);

    // --- Bitmaps dropped on the picture --------------------------------------------------------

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
    function trustTimes(path) {
        FS.utime(path, 0, 0);
    }

    function dropped(file) {
        const name = bitmaps.find(function (b) {
            return b.toLowerCase() === file.name.toLowerCase();
        });
        if (!name) {
            say('velk: ' + file.name + ' is not one of velk\'s bitmaps; drop a file named grass.bmp, Wall.bmp or car.bmp');
            return;
        }
        file.arrayBuffer().then(function (buffer) {
            if (!velk.ended)
                replaceBitmap(name, new Uint8Array(buffer));
        }, function () {
            say('velk: cannot read the dropped ' + file.name);
        });
    }

    canvas.addEventListener('dragover', function (event) {
        event.preventDefault();
    });
    canvas.addEventListener('drop', function (event) {
        event.preventDefault();
        if (velk.ended || !Module.calledRun) {
            say('velk: ' + (velk.ended ? 'Velk has ended' : 'Velk is still loading') + '; the dropped file is not used');
            return;
        }
        const files = event.dataTransfer ? event.dataTransfer.files : [];
        for (const file of files)
            dropped(file);
    });

    canvas.addEventListener('webglcontextlost', function (event) {
        event.preventDefault();
        say('velk: the browser took the WebGL context away, so the picture can no longer be drawn; reload the page to start again');
    });

    // --- The program ---------------------------------------------------------------------------

    window.Module = {
        canvas: canvas,
        print: sayProgram,
        printErr: sayProgram,
        velkFrameDrawn: function () {
            velk.frames++;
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
            status.textContent = 'Velk is running: the keys below drive it.';
            canvas.focus();
        },
        onAbort: function (what) {
            say('velk: the program stopped: ' + what);
        },
    };
    canvas.addEventListener('mousedown', function () {
        canvas.focus();
    });
})();
