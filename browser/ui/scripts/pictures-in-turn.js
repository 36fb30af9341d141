// Pictures in turn. Written with every picture on, a page of thousands had
// the engine start a request for each at once, and their answers then queued
// ahead of every script the window ran in the view: a click on 上传 waited for
// the whole folder, and the first rows showed only with the last picture. So
// the parser meets each picture with its source held in an attribute of its
// own (see markup), and the picture gets its source back when it is let go:
// in page order, or after a scroll from the first picture on the screen.
// (Taking the source away once the parser had met the picture cost the
// engine about 17 microseconds a picture, a fifth of a second in a folder of
// 10,000, before the page could answer anything.) A picture whose tag a
// piece of the text cut in two still reaches the parser with its source,
// and gives it up before its own loading step runs (see beforeWrite). A few
// go first, for the first rows, and while the text is still coming no more
// than those: the first screen is in at once, and the rest of the text does
// not wait behind answers. Once the text is in, more are let go when half of
// those on their way have come in or failed, twice as many each time up to a
// share of the page, so that answers reach the engine in bursts rather than a
// frame each. Bursts stay small, as a script of the window waits behind the
// answers of the burst under way. Many small bursts need cheap frames: the
// thumbnail page has them from the style sheet it is opened with, which
// leaves the rows off the screen out of each frame. The source goes back
// where it stood among the picture's attributes, so the page ends as its text
// was written. A picture the engine began as the parser met it (one it kept
// by its address from an earlier page) is left to come in as it is. Once
// every picture is in, the page is laid out whole (see settle).
//
// o.pictureTag, o.heldTag: how the text starts a picture's tag with its
// source, and the same tag with the source held,
// o.heldSource: the attribute that holds it,
// o.share: the share of the page on its way at most (one in o.share),
// o.firstBurst, o.bound: the first burst and the bound of any,
// o.rows: the page's rows, as a selector, o.settledSheet: the sheet of the settled layout,
// o.settledAtOnce: how many children of each element are laid out in a step before that,
// o.settledRule: the rule of a step. The hooks the view calls go on the window (see
// HtmlView::openDocument).
function picturesInTurn(o) {
    const key = Symbol.for('kestro.pageHooks');
    let q = [], h = 0, from = -1, busy = 0, sent = 0, all = 0, grow = o.firstBurst;
    let over = false, moved = false, writing = true, shown = false, asked = false, settled = false;
    const held = new WeakMap(), place = new WeakMap(), renamed = {};
    let later = null, writes = 0;

    // While the text is still coming, the rows written after the first piece
    // stay out of layout: the engine lays the page out between two pieces,
    // and with every row in, each of those layouts took longer than the
    // last, holding up the first screen's pictures and the rest of the text.
    // They come in together once the text is in.
    function holdLaterRows() {
        if (later || !o.rows) return;
        const n = document.querySelectorAll(o.rows).length;
        later = new CSSStyleSheet();
        later.replaceSync(o.rows + ':nth-child(n+' + (n + 1) + '){display:none}');
        document.adoptedStyleSheets = document.adoptedStyleSheets.concat([later]);
    }
    function showLaterRows() {
        if (!later) return;
        const t = later;
        later = null;
        document.adoptedStyleSheets = document.adoptedStyleSheets.filter(function(s) {
            return s !== t;
        });
    }

    // A page may leave the parts off the screen out of layout (its sheet's
    // content-visibility); once every picture is in, all of it is laid out,
    // a few hundred children of each element a frame, so that no frame lays
    // out the whole page at once, and its height is its own from then on.
    function settle() {
        let widest = 0;
        const es = document.getElementsByTagName('*');
        for (let i = 0; i < es.length; i++) widest = Math.max(widest, es[i].childElementCount);
        const t = new CSSStyleSheet();
        let k = 0;
        document.adoptedStyleSheets = document.adoptedStyleSheets.concat([t]);
        (function more() {
            if (over) return;
            k += o.settledAtOnce;
            t.replaceSync(
                k >= widest ? o.settledSheet : ':nth-child(-n+' + k + ')' + o.settledRule);
            if (k < widest) requestAnimationFrame(more);
        })();
    }

    // the first burst is in: shown once two frames have painted it
    function showing() {
        if (asked) return;
        asked = true;
        requestAnimationFrame(function() {
            requestAnimationFrame(function() {
                shown = true;
            });
        });
    }

    // how many may be on their way at once
    function most() {
        if (over) return 0;
        if (writing) return o.firstBurst;
        return Math.max(o.firstBurst, Math.min(grow, o.bound, Math.ceil(all / o.share)));
    }

    // the place in page order of the first picture on the screen, or -1
    function onScreen() {
        const ys = [4, innerHeight / 2];
        for (let i = 0; i < ys.length; i++) {
            const e = document.elementFromPoint(innerWidth / 2, ys[i]);
            const c = e && e.closest && e.closest('td');
            const im = c && c.querySelector('img');
            if (im && place.has(im)) return place.get(im);
        }
        return -1;
    }

    // the next picture to let go: after a scroll from the screen on, else in
    // page order
    function take() {
        if (moved) {
            moved = false;
            from = onScreen();
        }
        if (from >= 0) {
            while (from < q.length && !q[from]) from++;
            if (from < q.length) {
                const im = q[from];
                q[from++] = null;
                return im;
            }
            from = -1;
        }
        while (h < q.length && !q[h]) h++;
        if (h < q.length) {
            const im = q[h];
            q[h++] = null;
            return im;
        }
        return null;
    }

    // lets the next burst go once half of the last one is in
    function next() {
        if (busy * 2 > most()) return;
        let im;
        const was = busy;
        while (busy < most() && (!writing || sent < o.firstBurst) && (im = take())) {
            const src = sourceOf(im);
            held.delete(im);
            if (src !== undefined && im.isConnected) {
                busy++;
                sent++;
                go(im, src);
            }
        }
        if (busy > was && !writing) grow = Math.min(grow * 2, o.bound);
        if (!writing && !busy && !settled && !over) {
            settled = true;
            settle();
        }
        if (h >= q.length) {
            q = [];
            h = 0;
            from = -1;
        }
    }

    // the held source of a picture: its value and the place of its attribute
    function sourceOf(im) {
        const src = held.get(im);
        if (src !== renamed) return src;
        const a = im.attributes;
        let at = 0;
        while (at < a.length && a[at].name !== o.heldSource) at++;
        return at < a.length ? {value: a[at].value, at: at, renamed: true} : undefined;
    }

    // gives a picture its source back, where it stood among its attributes
    // (where the attribute that held it stands)
    function go(im, src) {
        let done = false;
        const end = function() {
            if (done) return;
            done = true;
            im.removeEventListener('load', end);
            im.removeEventListener('error', end);
            busy--;
            if (!busy) showing();
            next();
        };
        im.addEventListener('load', end);
        im.addEventListener('error', end);
        const a = im.attributes, after = [];
        for (let i = src.renamed ? src.at + 1 : src.at; i < a.length; i++)
            after.push([a[i].name, a[i].value]);
        for (let i = 0; i < after.length; i++) im.removeAttribute(after[i][0]);
        if (src.renamed) im.removeAttribute(o.heldSource);
        im.setAttribute('src', src.value);
        for (let i = 0; i < after.length; i++) im.setAttribute(after[i][0], after[i][1]);
    }

    // keeps a picture whose source is held until it is let go; takes the
    // source away from a local picture that came with it
    function hold(im) {
        if (held.has(im)) return;
        if (o.heldSource && im.hasAttribute(o.heldSource)) {
            // where it stands is looked up when it goes (see sourceOf):
            // looked up here, for every picture of a write, it held the
            // page's first answer back 2-3 ms in a folder of a thousand
            held.set(im, renamed);
        } else {
            if (im.hasAttribute('srcset') || im.currentSrc) return;
            const v = im.getAttribute('src');
            if (!v || im.src.slice(0, 5) !== 'file:') return;
            const a = im.attributes;
            let at = 0;
            while (at < a.length && a[at].name !== 'src') at++;
            held.set(im, {value: v, at: at});
            im.removeAttribute('src');
        }
        place.set(im, q.length);
        q.push(im);
        all++;
    }

    // the parser adds a write's pictures in page order, at the end of the
    // document's images
    let seen = 0;
    function written() {
        const im = document.images;
        for (; seen < im.length; seen++) hold(im[seen]);
        next();
    }

    addEventListener('scroll', function() {
        moved = true;
    }, {passive: true});
    Object.defineProperty(window, key, {
        configurable: true,
        value: {
            stop: function() {
                over = true;
                q = [];
                h = 0;
                from = -1;
            },
            // whether the text is still coming
            writing: function(on) {
                writing = on;
                if (!on) {
                    showLaterRows();
                    next();
                }
            },
            // whether the first burst of pictures is in and painted (or there
            // is none)
            firstShown: function() {
                written();
                return shown || !all;
            },
            // The text as the parser gets it: every picture's tag with its
            // source held. The page escapes every < of its names and paths,
            // so the tag's start is found only where a picture starts.
            markup: function(text) {
                return o.heldSource ? text.replaceAll(o.pictureTag, o.heldTag) : text;
            },
            // A picture that reaches the parser with its source has its
            // loading step queued as the parser meets it, to run once the
            // write is over. A task queued before the write runs before all
            // of them and holds back those the write added. (An observer of the document's
            // changes saw every node of the page, and came after the first
            // picture of a write.)
            beforeWrite: function() {
                if (writes++) holdLaterRows();
                queueMicrotask(written);
            },
        },
    });
}
