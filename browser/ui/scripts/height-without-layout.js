// Pages of pictures size each one in its onload by reading its height, and a
// read of the height lays the whole document out first: with every picture
// that came in since, the table of a folder of thousands was laid out again
// for each picture, and loading grew with the square of the folder. A picture
// that the page sizes only by its width attribute has the height its natural
// size gives, so that one is answered without a layout; any other goes to the
// engine as before. Installed in the page's own world, where its handlers run.
function heightWithoutLayout() {
    const p = HTMLImageElement.prototype;
    const d = Object.getOwnPropertyDescriptor(p, 'height');
    if (!d || !d.get || d.get.byWidth) return;
    const get = function() {
        const w = this.getAttribute('width'), s = this.style;
        if (w !== null && /^[0-9]+$/.test(w) && !this.hasAttribute('height') && this.complete &&
            this.naturalWidth > 0 && !s.width && !s.height && !s.minHeight && !s.maxHeight &&
            !s.minWidth && !s.maxWidth && this.isConnected)
            return Math.round(Number(w) * this.naturalHeight / this.naturalWidth);
        return d.get.call(this);
    };
    get.byWidth = true;
    Object.defineProperty(
        p, 'height', {configurable: true, enumerable: d.enumerable, get: get, set: d.set});
}
