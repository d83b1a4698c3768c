// The page around the program: the canvas and its context, the program's output, its menus in
// HTML, the pointer on the picture (mouse, pen or finger), the on-screen keys of touch screens,
// bitmaps dropped on the picture or chosen with the button, and what the page shows once the
// program has ended.
'use strict';

(function () {
    const canvas = document.getElementById('canvas');
    const log = document.getElementById('velk-log');
    const status = document.getElementById('velk-status');
    const menuBox = document.getElementById('velk-menu');
    const chooser = document.getElementById('velk-file');
    const chooseButton = document.getElementById('velk-choose');
    const controls = document.querySelectorAll('#velk-touch button');
    const bitmaps = ['grass.bmp', 'Wall.bmp', 'car.bmp'];

    // Read by the tests, and harmless to anyone else. `pointer`: the last position handed to the
    // program, in the canvas's pixels.
    const velk = { frames: 0, ended: false, pointer: null };
    window.velk = velk;

    function running() {
        return !velk.ended && !velk.noWebGL && Module.calledRun;
    }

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
        for (const button of controls)
            button.disabled = true;
        chooseButton.disabled = true;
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
    // Opened under the pointer, at the finger after a long press, or at the picture's centre from the
    // keyboard; it and its submenu stay inside the screen.

    function closeMenu() {
        const hadFocus = menuBox.contains(document.activeElement);
        menuBox.hidden = true;
        menuBox.replaceChildren();
        // The keys go back to the picture.
        if (hadFocus && !velk.ended)
            canvas.focus({ preventScroll: true });
    }

    function menuOpen() {
        return !menuBox.hidden;
    }

    // Menus are position: fixed, so the screen is the layout viewport. Sizes keep their fractions:
    // offsetWidth rounds, and a menu rounded down would stick out of the screen by a fraction.
    function place(box, x, y) {
        const width = document.documentElement.clientWidth, height = document.documentElement.clientHeight;
        const size = box.getBoundingClientRect();
        box.style.left = Math.max(0, Math.min(x, width - size.width)) + 'px';
        box.style.top = Math.max(0, Math.min(y, height - size.height)) + 'px';
    }

    // Beside its entry: on the right if it fits there, else on the left; where neither side has
    // room (a phone), under the entry, so that the entry still shows.
    function placeSubmenu(item, sub) {
        const r = item.getBoundingClientRect();
        const width = document.documentElement.clientWidth, w = sub.getBoundingClientRect().width;
        if (r.right + w <= width)
            place(sub, r.right, r.top - 3);
        else if (r.left >= w)
            place(sub, r.left - w, r.top - 3);
        else
            place(sub, width - w, r.bottom);
    }

    function entriesOf(box) {
        return Array.from(box.children, function (item) {
            return item.firstChild;
        });
    }

    function closeSubmenus(box) {
        for (const item of box.children)
            if (item.classList.contains('open')) {
                item.classList.remove('open');
                item.firstChild.setAttribute('aria-expanded', 'false');
                item.lastChild.hidden = true;
            }
    }

    function openSubmenu(item) {
        closeSubmenus(item.parentNode);
        item.classList.add('open');
        item.firstChild.setAttribute('aria-expanded', 'true');
        item.lastChild.hidden = false;
        placeSubmenu(item, item.lastChild);
    }

    // A finger does not hover: the submenu it opened at once would lie under it and take the tap.
    function hovers(event) {
        return event.pointerType !== 'touch';
    }

    function buildMenu(menu, box) {
        for (const entry of menu.entries) {
            const item = document.createElement('div');
            item.className = 'velk-menu-item';
            item.setAttribute('role', 'none');
            const label = document.createElement('div');
            label.className = 'velk-menu-entry';
            label.setAttribute('role', 'menuitem');
            label.tabIndex = -1;
            label.textContent = entry.label;
            item.appendChild(label);
            if (entry.submenu) {
                item.classList.add('has-submenu');
                label.setAttribute('aria-haspopup', 'menu');
                label.setAttribute('aria-expanded', 'false');
                const sub = document.createElement('div');
                sub.className = 'velk-submenu';
                sub.setAttribute('role', 'menu');
                sub.setAttribute('aria-label', entry.label.trim());
                sub.hidden = true;
                buildMenu(entry.submenu, sub);
                item.appendChild(sub);
                item.addEventListener('pointerenter', function (event) {
                    if (hovers(event))
                        openSubmenu(item);
                });
                label.addEventListener('click', function () {
                    openSubmenu(item);
                });
            } else {
                item.addEventListener('pointerenter', function (event) {
                    if (hovers(event))
                        closeSubmenus(box);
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

    // From the keyboard the first entry has the focus; otherwise the menu, so that the arrows
    // start there.
    function openMenu(x, y, fromKeyboard) {
        closeMenu();
        const menu = JSON.parse(Module.UTF8ToString(Module._velk_web_menu()));
        if (!menu)
            return;
        buildMenu(menu, menuBox);
        menuBox.hidden = false;
        place(menuBox, x, y);
        const first = menuBox.firstChild;
        (fromKeyboard && first ? first.firstChild : menuBox).focus({ preventScroll: true });
    }

    function focusEntry(box, entry) {
        closeSubmenus(box);
        entry.focus({ preventScroll: true });
    }

    function enterSubmenu(item) {
        openSubmenu(item);
        const first = item.lastChild.firstChild;
        if (first)
            first.firstChild.focus({ preventScroll: true });
    }

    // The keys of an open menu: the arrows move through the entries and into and out of the
    // submenu, Enter or Space chooses, Esc closes.
    function menuKey(key) {
        const focused = document.activeElement;
        const entry = menuBox.contains(focused) && focused.classList.contains('velk-menu-entry') ? focused : null;
        const item = entry && entry.parentNode;
        const box = item ? item.parentNode : menuBox;
        const entries = entriesOf(box), at = entries.indexOf(entry);
        if (!entries.length && key !== 'Escape')
            return;
        switch (key) {
        case 'Escape':
            closeMenu();
            canvas.focus({ preventScroll: true });
            break;
        case 'ArrowDown':
            focusEntry(box, entries[(at + 1) % entries.length]);
            break;
        case 'ArrowUp':
            focusEntry(box, entries[(at <= 0 ? entries.length : at) - 1]);
            break;
        case 'Home':
            focusEntry(box, entries[0]);
            break;
        case 'End':
            focusEntry(box, entries[entries.length - 1]);
            break;
        case 'ArrowRight':
            if (item && item.classList.contains('has-submenu'))
                enterSubmenu(item);
            break;
        case 'ArrowLeft':
            if (box !== menuBox) {
                closeSubmenus(box.parentNode.parentNode);
                box.parentNode.firstChild.focus({ preventScroll: true });
            }
            break;
        case 'Enter':
        case ' ':
            if (item && item.classList.contains('has-submenu'))
                enterSubmenu(item);
            else if (entry)
                entry.click();
            break;
        }
    }

    function openMenuAtCentre() {
        const r = canvas.getBoundingClientRect();
        openMenu(r.left + r.width / 2, r.top + r.height / 2, true);
    }

    canvas.addEventListener('contextmenu', function (event) {
        event.preventDefault();
        // A finger's long press opens the menu on the page's own timer (see the pointers below), and
        // the keyboard's menu is open already.
        if (running() && !menuOpen() && !press)
            openMenu(event.clientX, event.clientY, false);
    });
    menuBox.addEventListener('contextmenu', function (event) {
        event.preventDefault();
    });

    // Registered before the program's own handlers (velk.js loads after this script), so that
    // while the menu is open the keys and presses meant for it never reach the program: Esc closes
    // the menu, as a press elsewhere does, and does not end Velk. While the picture has the keys,
    // the menu key and Shift+F10 open the menu instead of reaching the program.
    window.addEventListener('keydown', function (event) {
        if (menuOpen()) {
            event.stopImmediatePropagation();
            event.preventDefault();
            menuKey(event.key);
            return;
        }
        const active = document.activeElement;
        if ((event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) &&
            (!active || active === canvas || active === document.body) && running()) {
            event.stopImmediatePropagation();
            event.preventDefault();
            openMenuAtCentre();
        }
    }, true);
    function closeOnPressElsewhere(event) {
        if (!menuOpen() || menuBox.contains(event.target) || pressedBy(event) < 0)
            return;
        event.stopImmediatePropagation();
        event.preventDefault();
        closeMenu();
    }
    window.addEventListener('pointerdown', closeOnPressElsewhere, true);
    window.addEventListener('pointermove', closeOnPressElsewhere, true);

    // --- The pointer on the picture: mouse, pen and finger alike --------------------------------
    // The program gets its buttons and drags in the canvas's own pixels, however large the page
    // shows the canvas. One pointer at a time, as there is one mouse; a finger or a pen held still
    // opens the menu, as the right button does (which the contextmenu event above takes care of).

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

    // --- The on-screen keys of touch screens ---------------------------------------------------
    // Each sends the key event the keyboard sends, so the program's own key callbacks run; held,
    // an arrow repeats as a held key does.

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

    // --- Bitmaps dropped on the picture or chosen with the button -------------------------------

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
})();
