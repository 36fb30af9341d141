// false for a missing element or one without a value
function setValue(a) {
    const e = element(a.name);
    if (!e || !('value' in e)) return false;
    e.value = a.value;
    return true;
}
