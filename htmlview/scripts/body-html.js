// the inner HTML of the body of the main document, or null without one
function bodyHtml() {
    return document.body ? document.body.innerHTML : null;
}
