// "反选": every box of the thumbnail page flipped, in one script so the page
// cannot change between reading a box and flipping it, the boxes found in one
// walk over the page. Gives the number now ticked, or null when the page has no
// count to go by (no page, or one without pictures).
function invertSelection(names) {
    const element = pageElements();
    const all = element(names.count);
    if (!all || typeof all.value !== 'string' || all.value === '') return null;
    const n = parseInt(all.value, 10);
    if (!(n > 0)) return null;
    let ticked = 0;
    for (let i = 1; i <= n; i++) {
        const tick = element(names.tick + i);
        if (!tick || typeof tick.checked !== 'boolean') continue;
        tick.checked = !tick.checked;
        if (tick.checked) ticked++;
    }
    return ticked;
}
