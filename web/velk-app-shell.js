// The page as an app: installable (velk.webmanifest) and able to start without the network, through
// the service worker (velk-sw.js), which keeps every file of this build for when the network is
// gone. Browsers allow a service worker only in a secure context (https:, or 127.0.0.1 and
// localhost); elsewhere the page is just a page.

if ('serviceWorker' in navigator && window.isSecureContext) {
    // A page that cannot have one still runs, from the network.
    navigator.serviceWorker.register('velk-sw.js').catch(function () {});
}
