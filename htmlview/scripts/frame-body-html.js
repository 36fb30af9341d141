// The inner HTML of the body of a frame found by its name or id. A frame of
// another origin throws on access: that reads as a failure (null).
function frameBodyHtml(a) {
    try {
        let w = window.frames[a.name];
        if (!w) {
            const f = document.getElementsByName(a.name)[0] || document.getElementById(a.name);
            w = f && f.contentWindow;
        }
        return w && w.document && w.document.body ? w.document.body.innerHTML : null;
    } catch (x) {
        return null;
    }
}
