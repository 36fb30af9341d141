// Whether the body's inner HTML holds a text, asked again and again while a
// page loads. The state is kept on the window of the scripts' own world, which
// the page cannot see and which a new document replaces. Every change that
// can alter the body's inner HTML is a mutation of the document (nodes, text,
// attributes), except one inside a template's content, which no observer of
// the document sees: while the body holds a template, each ask reads the body
// again.
function bodySearch(a) {
    const t = a.text, k = 'kestroBodySearch', b = document.body;
    let s = window[k];
    if (!b) return null;
    if (!s || s.doc !== document || s.text !== t) {
        s = {
            doc: document,
            text: t,
            body: null,
            dirty: true,
            found: false,
            templates: document.getElementsByTagName('template'),
        };
        s.watch = new MutationObserver(function() {
            s.dirty = true;
        });
        s.watch.observe(
            document, {childList: true, subtree: true, characterData: true, attributes: true});
        window[k] = s;
    }
    if (s.watch.takeRecords().length) s.dirty = true;
    if (s.dirty || s.body !== b || s.templates.length) {
        s.dirty = false;
        s.body = b;
        s.found = b.innerHTML.indexOf(t) >= 0;
    }
    return s.found;
}
