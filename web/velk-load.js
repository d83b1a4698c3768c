// Which file keeps Velk from starting: named on the page in one line, with what the server sent and
// what to try, where the console alone would have said it (a file missing or refused) or nothing
// at all (a server that never answers). A classic script, first in the page, so that it sees every
// script and module fail, its own modules included. velk-page.js fetches velk.wasm and velk.data
// through velkLoad.fetch, and says through velkLoad.failed how they failed.
'use strict';

window.velkLoad = (function () {
    // Long enough for a slow network to start answering; a server that has said nothing by then
    // is not going to.
    const LIMIT_S = 8;
    // The scripts and modules: the page's module, the modules it imports (preloaded from the HTML)
    // and the program.
    const WATCHED = 'script[src], link[rel=modulepreload], link[rel=preload][as=script]';
    const done = new Set();  // the URLs of those that came
    const checking = new Set();
    let told = false;

    function urlOf(element) {
        return element.tagName === 'SCRIPT' ? element.src : element.href;
    }

    function fileOf(url) {
        return decodeURIComponent(new URL(url).pathname.split('/').pop());
    }

    // answer: the Response, null for no answer within the limit, or what went wrong instead.
    // advice: what to try, where the answer does not say.
    function failed(file, answer, advice) {
        if (told || (window.Module && Module.calledRun))
            return;
        told = true;
        let what, next = advice;
        if (answer === null) {
            what = 'no answer from the server in ' + LIMIT_S + ' s';
            next = next || 'check the network connection, then reload the page';
        } else if (answer instanceof Response) {
            what = 'the server answered ' + answer.status + (answer.statusText ? ' ' + answer.statusText : '');
            if (answer.status === 404 || answer.status === 410)
                next = next || 'check the address; if it is right, the site\'s host is missing this file';
            else if (answer.status >= 500)
                next = next || 'the site\'s host has trouble: reload the page in a while';
        } else {
            what = String(answer);
        }
        next = next || 'reload the page; if that does not help, the site\'s host serves this file wrongly';
        document.getElementById('velk-status').textContent =
            'Velk cannot start: ' + file + ': ' + what + '. Try this: ' + next + '.';
    }

    // The file's response once its headers are in, or null if they take longer than the limit.
    // Failing to connect at all rejects.
    function fetchFile(file, options, limit) {
        const abort = new AbortController();
        const timer = setTimeout(function () {
            abort.abort();
        }, (limit || LIMIT_S) * 1000);
        return fetch(file, Object.assign({ signal: abort.signal }, options)).then(function (response) {
            clearTimeout(timer);
            return response;
        }, function (error) {
            clearTimeout(timer);
            if (abort.signal.aborted)
                return null;
            throw error;
        });
    }

    // Scripts that did not come, or not yet: each fetched again to see what the server says, within
    // `limit` seconds.
    function check(urls, limit) {
        for (const url of urls) {
            if (checking.has(url))
                continue;
            checking.add(url);
            const file = fileOf(url);
            fetchFile(url, { cache: 'no-store' }, limit).then(function (response) {
                checking.delete(url);
                // What it says is in the headers: the body is not wanted twice.
                if (response && response.body)
                    response.body.cancel().catch(function () {});
                const type = response && response.headers.get('Content-Type');
                if (!response || !response.ok)
                    failed(file, response);
                else if (!/javascript/i.test(type || ''))
                    failed(file, 'the server sends it as ' + (type || 'nothing in particular') +
                        ', which browsers do not run as a script');
                // Otherwise it is still on its way, slowly, or was not the one that failed.
            }, function (error) {
                checking.delete(url);
                failed(file, 'it could not be fetched (' + error.message + ')');
            });
        }
    }

    function watched(element) {
        return element instanceof Element && element.matches(WATCHED);
    }

    function notYetIn() {
        return Array.from(document.querySelectorAll(WATCHED), urlOf).filter(function (url) {
            return !done.has(url);
        });
    }

    // Loads and errors of elements do not bubble, but they are seen on their way down: errors from
    // the window, loads from the document (whose load events never reach the window).
    document.addEventListener('load', function (event) {
        if (watched(event.target))
            done.add(urlOf(event.target));
    }, true);
    window.addEventListener('error', function (event) {
        const element = event.target;
        if (!watched(element))
            return;
        const url = urlOf(element);
        // A module that fails fails the whole graph of them: any of the graph may be the one.
        const graph = Array.from(document.querySelectorAll('link[rel=modulepreload]'), urlOf).concat(url);
        check(element.type !== 'module' ? [url] : notYetIn().filter(function (other) {
            return graph.includes(other);
        }));
        done.add(url);
        setTimeout(function () {
            failed(fileOf(url), 'it did not load, though the server sends it now');
        }, LIMIT_S * 1000 + 1000);
    }, true);

    // Every half of the limit, a look at what has not come yet: a file still silent at the limit is
    // named then.
    const watchdog = setInterval(function () {
        if (told || (window.Module && Module.calledRun))
            clearInterval(watchdog);
        else
            check(notYetIn(), LIMIT_S / 2);
    }, LIMIT_S * 500);

    return {
        failed: failed,
        fetch: fetchFile,
    };
})();
