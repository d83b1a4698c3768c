// The page as an app: installable (velk.webmanifest) and starting from what it keeps, through the
// service worker (velk-sw.js), which holds every file of this build. Browsers allow a service worker
// only in a secure context (https:, or 127.0.0.1 and localhost); elsewhere the page is just a page.
//
// A new build's worker, fetched by the browser in the background, waits while a page of this
// build is open and takes over at the next start. Meanwhile the page says that a new version is
// ready, and restarts with it when asked: the running one stays as it is until then.

const offer = document.getElementById('velk-update');
const restart = document.getElementById('velk-update-button');

function offerRestart(worker) {
    offer.hidden = false;
    let restarting = false;
    restart.onclick = function () {
        restarting = true;
        worker.postMessage('take over');
    };
    worker.addEventListener('statechange', function () {
        if (worker.state === 'activated' && restarting)
            location.reload();
        // A still newer build has come instead.
        else if (worker.state === 'redundant')
            offer.hidden = true;
    });
}

// A worker of a new build: once it has kept every file, and if this page has one of an older
// build (at a first visit the new one just takes over).
function watch(worker) {
    if (!worker || !navigator.serviceWorker.controller)
        return;
    if (worker.state === 'installed') {
        offerRestart(worker);
        return;
    }
    worker.addEventListener('statechange', function () {
        if (worker.state === 'installed')
            offerRestart(worker);
    });
}

// Called once the first frame is drawn.
export function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext)
        return;
    const kept = navigator.serviceWorker.controller !== null;
    navigator.serviceWorker.register('velk-sw.js').then(function (registration) {
        // Started from what it kept: whether there is a new build is for the server to say, now,
        // in the background (the browser itself may not ask it for a day).
        if (kept)
            registration.update().catch(function () {});
        watch(registration.waiting || registration.installing);
        registration.addEventListener('updatefound', function () {
            watch(registration.installing);
        });
    }, function () {
        // A page that cannot have one still runs, from the network.
    });
}
