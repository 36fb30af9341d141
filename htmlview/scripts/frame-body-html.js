// The inner HTML of the body of a frame found by its name or id. A frame of
// another origin throws on access: that reads as a failure (null).
// With a.into, the HTML is not answered but becomes the value of that element
// of the main document, in the page: a description of many megabytes never
// crosses to the program and back (false when there is no such element).
function frameBodyHtml(a) {
    try {
        let w = window.frames[a.name];
        if (!w) {
            const f = document.getElementsByName(a.name)[0] || document.getElementById(a.name);
            w = f && f.contentWindow;
        }
        const body = w && w.document && w.document.body;
        if (!body) return null;
        if (a.into === undefined) return body.innerHTML;
        const e = element(a.into);
        if (!e || !('value' in e)) return false;
        e.value = body.innerHTML;
        return true;
    } catch (x) {
        return null;
    }
}
