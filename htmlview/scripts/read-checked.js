// the tick of a box, or null for an element that has none
function readChecked(a) {
    const e = element(a.name);
    return e && typeof e.checked === 'boolean' ? e.checked : null;
}
