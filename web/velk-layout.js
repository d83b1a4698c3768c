// The layout itself is the style sheet's (velk-page.css): the largest square picture that fits
// beside or under what must stay in view. What it needs from here is the help button, which on a
// touch screen held sideways stands for the controls' text that finds no room there.

const help = document.getElementById('velk-help');
const helpButton = document.getElementById('velk-help-button');
const helpClose = document.getElementById('velk-help-close');

function helpOpen() {
    return document.body.classList.contains('velk-help-open');
}

function showHelp(open) {
    document.body.classList.toggle('velk-help-open', open);
    helpButton.setAttribute('aria-expanded', String(open));
    (open ? helpClose : helpButton).focus({ preventScroll: true });
}

helpButton.addEventListener('click', function () {
    showHelp(!helpOpen());
});
helpClose.addEventListener('click', function () {
    showHelp(false);
});

// Esc closes the help rather than ending Velk, whose keys are the whole window's.
window.addEventListener('keydown', function (event) {
    if (event.key === 'Escape' && helpOpen() && help.contains(document.activeElement)) {
        event.stopImmediatePropagation();
        event.preventDefault();
        showHelp(false);
    }
}, true);
