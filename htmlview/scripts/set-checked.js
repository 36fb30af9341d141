// false for a missing element or one that is not a box
function setChecked(a) {
    const e = element(a.name);
    if (!e || typeof e.checked !== 'boolean') return false;
    e.checked = a.checked;
    return true;
}
