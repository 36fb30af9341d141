// Calls a hook of the page script the view ran in its document (see
// HtmlView::openDocument): the page script keeps its hooks as an object on the
// window under this key, and may leave out any of them. Run in the page's own
// world, where the page script runs. A hook that is not there answers
// a.otherwise.
function pageHooks(a) {
    const hooks = window[Symbol.for('kestro.pageHooks')];
    if (!hooks || typeof hooks[a.hook] !== 'function') return a.otherwise;
    return hooks[a.hook].apply(hooks, a.arguments || []);
}

// The text of a piece as the page script would have the parser get it (its
// markup hook), or as it is.
function pageMarkup(text) {
    const hooks = window[Symbol.for('kestro.pageHooks')];
    return hooks && typeof hooks.markup === 'function' ? hooks.markup(text) : text;
}
