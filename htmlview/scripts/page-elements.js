// Declared before every script of HtmlView::evaluate and of the view's own
// reads and changes of the page.

// an element by its id or, failing that, by its name
function element(name) {
    return document.getElementById(name) || document.getElementsByName(name)[0] || null;
}

// The same rule for many names at once: one walk over the page in tree order
// keeps the first element of each id and of each name. A search per name made
// a page of thousands of pictures take seconds to read.
function pageElements() {
    const byId = new Map(), byName = new Map();
    const es = document.querySelectorAll('[id],[name]');
    for (let i = 0; i < es.length; i++) {
        const e = es[i], id = e.id, name = e.getAttribute('name');
        if (id && !byId.has(id)) byId.set(id, e);
        if (name !== null && !byName.has(name)) byName.set(name, e);
    }
    return function(n) {
        return byId.get(n) || byName.get(n) || null;
    };
}
