// An adopted sheet, unlike a style element, is no part of the document's
// text, and it is in force before the first element is parsed.
function adoptStyleSheet(a) {
    const s = new CSSStyleSheet();
    s.replaceSync(a.sheet);
    document.adoptedStyleSheets = [s];
}
