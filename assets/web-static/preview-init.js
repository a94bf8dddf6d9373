// The preview page's functions for the host: fragments, errors and scroll positions.
(function () {
  'use strict';

  var knots = [];          // [{el, u16, line}] of the root's blocks, in page order
  var programmatic = 0;    // scroll events still caused by the host
  var programmaticTimer = null;
  var aim = 0;             // the host's latest scroll; a user scroll ends its corrections

  // From this many blocks on, the blocks far from the view are not laid out (see the stylesheet).
  var LONG_NOTE_BLOCKS = 400;

  function host(name, arg) {
    var bridge = window.quodoHostBridge;
    if (bridge) { bridge.callHandler(name, arg); }
  }

  function root() {
    return document.getElementById('preview-root') || document.body;
  }

  function sourceLength() {
    var n = Number(window.__quodoSourceUtf16Len);
    return isFinite(n) && n > 0 ? n : 0;
  }

  function maxScroll() {
    var doc = document.scrollingElement || document.documentElement;
    return Math.max(0, doc.scrollHeight - window.innerHeight);
  }

  function nextFrame() {
    return new Promise(function (resolve) { window.requestAnimationFrame(function () { resolve(); }); });
  }

  // A 32-bit hash of `text` (FNV-1a) beside its length: what the live update keeps of each
  // block to find the unchanged ones, a number, which an array keeps in 8 bytes. Here, not in
  // the update's own script, so that the engine keeps it compiled between updates.
  window.quodoBlockHash = function (text) {
    var h = 0x811c9dc5;
    for (var k = 0; k < text.length; k++) { h = Math.imul(h ^ text.charCodeAt(k), 16777619); }
    return text.length * 4294967296 + (h >>> 0);
  };

  // Marks a root about to hold `blocks` element blocks as long or not; set before the blocks go
  // in, so a long note is never laid out whole. Answers whether it just became long: its blocks
  // are then all to be marked (see quodoMarkFarBlocks), where otherwise only new ones are.
  window.quodoMarkLongPreview = function (el, blocks) {
    if (!el || !el.classList) { return false; }
    var was = el.classList.contains('quodo-long');
    el.classList.toggle('quodo-long', blocks >= LONG_NOTE_BLOCKS);
    return !was && blocks >= LONG_NOTE_BLOCKS;
  };

  // Blocks that lay out alike whether or not they are a formatting context of their own: their
  // inner margins never collapse through their edges, or only at the bottom and by no more than
  // their own margin (those inner margins are then dropped in a long note, see the stylesheet).
  var OWN_CONTEXT = /^(P|H[1-6]|PRE|TABLE|HR)$/;
  var CONTAINER = /^(UL|OL|LI|BLOCKQUOTE|DL|DT|DD)$/;
  var EDGE_BLOCK = /^(P|UL|OL|LI|BLOCKQUOTE|DL|DT|DD|PRE|TABLE)$/;
  // Content that starts or ends a box with a line: nothing collapses through that edge.
  var INLINE = /^(A|ABBR|B|BR|CITE|CODE|DEL|EM|I|IMG|INPUT|INS|KBD|LABEL|MARK|Q|S|SAMP|SMALL|SPAN|STRONG|SUB|SUP|TIME|U|VAR)$/;

  function textBefore(el) {
    for (var n = el.previousSibling; n; n = n.previousSibling) {
      if (n.nodeType === 3 && /\S/.test(n.nodeValue)) { return true; }
    }
    return false;
  }

  function textAfter(el) {
    for (var n = el.nextSibling; n; n = n.nextSibling) {
      if (n.nodeType === 3 && /\S/.test(n.nodeValue)) { return true; }
    }
    return false;
  }

  // The elements whose bottom margins collapse through `block`'s bottom edge, or null when its
  // top or bottom edge lets a margin through that dropping cannot make up for.
  function bottomEdge(block) {
    var el;
    for (el = block.firstElementChild; el && !textBefore(el); el = el.firstElementChild) {
      if (INLINE.test(el.tagName)) { break; }
      if (!EDGE_BLOCK.test(el.tagName)) { return null; }
      if (!CONTAINER.test(el.tagName)) { break; }
    }
    var edge = [];
    for (el = block.lastElementChild; el && !textAfter(el); el = el.lastElementChild) {
      if (INLINE.test(el.tagName)) { break; }
      if (!EDGE_BLOCK.test(el.tagName)) { return null; }
      edge.push(el);
      if (!CONTAINER.test(el.tagName)) { break; }
    }
    return edge;
  }

  // Marks the blocks among `nodes`, children of one parent, that may skip layout while far from
  // the view.
  window.quodoMarkFarBlocks = function (nodes) {
    if (!nodes.length) { return; }
    // Display math has margins of its own, which collapse through a paragraph's edges.
    var parent = nodes[0].parentNode;
    var withMath = new Set();
    if (parent && parent.querySelectorAll) {
      Array.prototype.forEach.call(parent.querySelectorAll('.katex-display'), function (el) {
        while (el.parentNode && el.parentNode !== parent) { el = el.parentNode; }
        withMath.add(el);
      });
    }
    Array.prototype.forEach.call(nodes, function (block) {
      if (block.nodeType !== 1) { return; }
      var far, edge = null;
      if (block.classList.contains('quodo-math-block')) {
        far = true;
      } else if (withMath.has(block)) {
        far = false;
      } else if (OWN_CONTEXT.test(block.tagName)) {
        far = true;
      } else {
        edge = CONTAINER.test(block.tagName) ? bottomEdge(block) : null;
        far = edge !== null;
      }
      if (block.classList.contains('quodo-far') !== far) { block.classList.toggle('quodo-far', far); }
      if (edge) { edge.forEach(function (el) { el.classList.add('quodo-far-end'); }); }
    });
  };

  // Block source offsets. The rendered blocks carry no source offsets, so the offset of a block
  // is estimated from the text before it, scaled to the source length. The blocks' positions
  // are read when needed: in a long note far blocks change size as they are first laid out.
  function rebuildKnots() {
    var blocks = Array.prototype.filter.call(root().children, function (el) {
      return el.tagName !== 'SCRIPT' && el.tagName !== 'FOOTER' && el.offsetParent !== null;
    });
    var lengths = blocks.map(function (el) { return Math.max(1, (el.textContent || '').length); });
    var total = lengths.reduce(function (a, b) { return a + b; }, 0) || 1;
    var len = sourceLength();
    var before = 0;
    knots = blocks.map(function (el, i) {
      var pos = el.getAttribute('data-sourcepos');
      var line = pos ? Number(pos.split(':')[0]) : null;
      var knot = {el: el, u16: Math.round(before / total * len), line: line};
      before += lengths[i];
      return knot;
    });
  }

  function currentKnots() {
    if (knots.length === 0 || !knots[0].el.isConnected || !knots[knots.length - 1].el.isConnected) {
      rebuildKnots();
    }
    return knots;
  }

  function topOf(knot) {
    return knot.el.getBoundingClientRect().top + window.pageYOffset;
  }

  // The last knot for which `before(knot)` holds (the first when none does); knots are in order.
  function lastWhere(list, before) {
    var lo = 0, hi = list.length - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (before(list[mid])) { lo = mid; } else { hi = mid - 1; }
    }
    return lo;
  }

  function topForSource(u16, line) {
    var list = currentKnots();
    if (list.length === 0) { return 0; }
    var i;
    if (line && list[0].line !== null) {
      i = lastWhere(list, function (k) { return k.line <= line; });
      return topOf(list[i]);
    }
    i = lastWhere(list, function (k) { return k.u16 <= u16; });
    var a = list[i], b = list[i + 1];
    var top = topOf(a);
    if (!b || b.u16 <= a.u16) { return top; }
    return top + (topOf(b) - top) * Math.min(1, (u16 - a.u16) / (b.u16 - a.u16));
  }

  function sourceAtTop() {
    var list = currentKnots();
    if (list.length === 0) { return 0; }
    var y = window.pageYOffset;
    var i = lastWhere(list, function (k) { return topOf(k) <= y; });
    var a = list[i], b = list[i + 1];
    var aTop = topOf(a);
    var bTop = b ? topOf(b) : aTop;
    if (!b || bTop <= aTop) { return a.u16; }
    return Math.round(a.u16 + (b.u16 - a.u16) * Math.min(1, Math.max(0, (y - aTop) / (bTop - aTop))));
  }

  // Scrolls to the place `where()` gives. In a long note the blocks reached are laid out only
  // once near the view and may move that place: aimed again once they settled, unless the user
  // scrolled meanwhile.
  function scrollByHost(where) {
    var mine = ++aim;
    var go = function () {
      window.quodoWithPreviewProgrammaticScroll(function () {
        window.scrollTo(0, Math.max(0, Math.min(maxScroll(), where())));
      });
    };
    go();
    if (!root().classList.contains('quodo-long')) { return; }
    var frames = 0, still = 0;
    var settle = function () {
      nextFrame().then(function () {
        if (mine !== aim) { return; }
        var y = Math.max(0, Math.min(maxScroll(), where()));
        if (Math.abs(y - window.pageYOffset) > 1) { go(); still = 0; } else { still += 1; }
        // Done once the place held for a few frames; a page that keeps moving is left after
        // about a second.
        if (still < 4 && ++frames < 60) { settle(); }
      });
    };
    settle();
  }

  window.quodoWithPreviewProgrammaticScroll = function (fn) {
    programmatic += 1;
    if (programmaticTimer) { clearTimeout(programmaticTimer); }
    try { fn(); } finally {
      programmaticTimer = setTimeout(function () { programmatic = 0; programmaticTimer = null; }, 150);
    }
  };

  window.applyPreviewHtml = function (html) {
    var el = document.getElementById('preview-root');
    if (!el) { return Promise.resolve(); }
    var tpl = document.createElement('template');
    tpl.innerHTML = html;
    var long = tpl.content.childElementCount >= LONG_NOTE_BLOCKS;
    window.quodoMarkLongPreview(el, tpl.content.childElementCount);
    if (long) { window.quodoMarkFarBlocks(tpl.content.childNodes); }
    el.textContent = '';
    el.appendChild(tpl.content);
    var typeset = window.quodoRenderMathAndCode ? window.quodoRenderMathAndCode(el) : undefined;
    var done = function () {
      if (long) { window.quodoMarkFarBlocks(el.childNodes); }
      if (window.quodoRebuildOutline) { window.quodoRebuildOutline(); }
      knots = [];
      return nextFrame().then(rebuildKnots);
    };
    return typeset && typeof typeset.then === 'function' ? typeset.then(done) : done();
  };

  window.clearPreviewHtml = function () {
    var el = document.getElementById('preview-root');
    if (el) { el.textContent = ''; window.quodoMarkLongPreview(el, 0); }
    knots = [];
    if (window.quodoRebuildOutline) { window.quodoRebuildOutline(); }
  };

  window.showPreviewError = function (message) {
    var box = document.getElementById('quodo-preview-error');
    if (!box) {
      box = document.createElement('div');
      box.id = 'quodo-preview-error';
      box.className = 'quodo-preview-error';
      document.body.insertBefore(box, document.body.firstChild);
    }
    box.textContent = String(message);
  };

  window.quodoRebuildBlockScrollKnotsAndWait = function () {
    return nextFrame().then(rebuildKnots);
  };

  window.syncPreviewScrollToSource = function (where) {
    if (!where) { return; }
    var u16 = Number(where.u16) || 0, line = Number(where.line) || 0;
    scrollByHost(function () { return topForSource(u16, line); });
  };

  window.quodoSetPreviewScrollFromSourceU16 = function (u16) {
    var at = Number(u16) || 0;
    scrollByHost(function () { return topForSource(at, 0); });
  };

  window.syncPreviewScrollEdge = function (edge) {
    scrollByHost(edge === 'bottom' ? maxScroll : function () { return 0; });
  };

  var scheduled = false;
  window.addEventListener('scroll', function () {
    if (programmatic > 0) { return; }
    aim += 1;
    if (scheduled) { return; }
    scheduled = true;
    window.requestAnimationFrame(function () {
      scheduled = false;
      if (programmatic > 0) { return; }
      var y = window.pageYOffset;
      if (y <= 0) { host('previewScrollAnchor', {edge: 'top'}); return; }
      if (y >= maxScroll() - 1) { host('previewScrollAnchor', {edge: 'bottom'}); return; }
      host('previewScrollKnot', {u16: sourceAtTop()});
    });
  }, {passive: true});

  // The full page carries its note: typeset it once it is parsed.
  document.addEventListener('DOMContentLoaded', function () {
    if (!document.getElementById('preview-root') && window.quodoRenderMathAndCode) {
      // The libraries it may load hold the page's load event until the note is typeset.
      var typeset = window.quodoRenderMathAndCode(document.body);
      var outline = function () { if (window.quodoRebuildOutline) { window.quodoRebuildOutline(); } };
      if (typeset && typeof typeset.then === 'function') { typeset.then(outline); } else { outline(); }
    }
  });
})();
