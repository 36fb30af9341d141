// What "上传" reads of the thumbnail page: the count and, for every number up
// to it, the picture's tick and path. The elements are found in one walk over
// the page (pageElements): a search of the document per picture made a page of
// thousands of pictures take seconds to read. An element that is missing or of
// the wrong kind reads as null, so the caller can tell it from an unticked box.
function readSelection(names) {
    const element = pageElements();
    const all = element(names.count);
    const n = all ? parseInt(all.value, 10) : 0;
    const result = {count: n > 0 ? n : 0, ticked: [], urls: []};
    for (let i = 1; i <= result.count; i++) {
        const tick = element(names.tick + i);
        result.ticked.push(tick && typeof tick.checked === 'boolean' ? tick.checked : null);
        const path = element(names.path + i);
        result.urls.push(path && typeof path.value === 'string' ? path.value : null);
    }
    return result;
}
