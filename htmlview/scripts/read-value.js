// the value of a control, or null for an element that has none
function readValue(a) {
    const e = element(a.name);
    return e && typeof e.value === 'string' ? e.value : null;
}
