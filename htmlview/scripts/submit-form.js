// A control named or identified "submit" hides the form's own method behind
// f.submit; the method of the form element itself is always there.
function submitForm(a) {
    const f = document.forms[a.name];
    if (!(f instanceof HTMLFormElement)) return false;
    HTMLFormElement.prototype.submit.call(f);
    return true;
}
