// The program's menus in HTML, with its own labels and submenu: opened under the pointer, at the
// finger after a long press, or at the picture's centre from the keyboard; it and its submenu stay
// inside the screen. A choice runs the program's menu callback.

import { canvas, isTab, running, runProgram, velk } from './velk-program.js';

export const menuBox = document.getElementById('velk-menu');

export function closeMenu() {
    const hadFocus = menuBox.contains(document.activeElement);
    menuBox.hidden = true;
    menuBox.replaceChildren();
    // The keys go back to the picture.
    if (hadFocus && !velk.ended)
        canvas.focus({ preventScroll: true });
}

export function menuOpen() {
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
export function openMenu(x, y, fromKeyboard) {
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

menuBox.addEventListener('contextmenu', function (event) {
    event.preventDefault();
});

// Registered before the program's own handlers (velk-page.js loads the program after the page's
// modules), so that while the menu is open the keys meant for it never reach the program: Esc
// closes the menu, as a press elsewhere does (see velk-pointer.js), and does not end Velk. While
// the picture has the keys, the menu key and Shift+F10 open the menu instead of reaching the
// program.
window.addEventListener('keydown', function (event) {
    if (menuOpen()) {
        event.stopImmediatePropagation();
        // Tab leaves the menu, closed, for what comes after the picture.
        if (isTab(event)) {
            closeMenu();
            return;
        }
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
