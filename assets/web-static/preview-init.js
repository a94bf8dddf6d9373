// The preview page's functions for the host: fragments, errors and scroll positions.
(function () {
  'use strict';

  var knots = [];          // [{top, u16, line}] in page order
  var programmatic = 0;    // scroll events still caused by the host
  var programmaticTimer = null;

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

  // Block positions against source offsets. The rendered blocks carry no source offsets, so
  // the offset of a block is estimated from the text before it, scaled to the source length.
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
      var knot = {top: el.getBoundingClientRect().top + window.pageYOffset,
                  u16: Math.round(before / total * len), line: line};
      before += lengths[i];
      return knot;
    });
  }

  function topForSource(u16, line) {
    if (knots.length === 0) { rebuildKnots(); }
    if (knots.length === 0) { return 0; }
    var i;
    if (line && knots[0].line !== null) {
      for (i = knots.length - 1; i > 0 && knots[i].line > line; i--) { /* find */ }
      return knots[i].top;
    }
    for (i = knots.length - 1; i > 0 && knots[i].u16 > u16; i--) { /* find */ }
    var a = knots[i], b = knots[i + 1];
    if (!b || b.u16 <= a.u16) { return a.top; }
    return a.top + (b.top - a.top) * Math.min(1, (u16 - a.u16) / (b.u16 - a.u16));
  }

  function sourceAtTop() {
    if (knots.length === 0) { return 0; }
    var y = window.pageYOffset;
    var i;
    for (i = knots.length - 1; i > 0 && knots[i].top > y; i--) { /* find */ }
    var a = knots[i], b = knots[i + 1];
    if (!b || b.top <= a.top) { return a.u16; }
    return Math.round(a.u16 + (b.u16 - a.u16) * Math.min(1, Math.max(0, (y - a.top) / (b.top - a.top))));
  }

  function scrollByHost(y) {
    window.quodoWithPreviewProgrammaticScroll(function () {
      window.scrollTo(0, Math.max(0, Math.min(maxScroll(), y)));
    });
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
    el.innerHTML = html;
    var typeset = window.quodoRenderMathAndCode ? window.quodoRenderMathAndCode(el) : undefined;
    var done = function () {
      if (window.quodoRebuildOutline) { window.quodoRebuildOutline(); }
      knots = [];
      return nextFrame().then(rebuildKnots);
    };
    return typeset && typeof typeset.then === 'function' ? typeset.then(done) : done();
  };

  window.clearPreviewHtml = function () {
    var el = document.getElementById('preview-root');
    if (el) { el.textContent = ''; }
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
    scrollByHost(topForSource(Number(where.u16) || 0, Number(where.line) || 0));
  };

  window.quodoSetPreviewScrollFromSourceU16 = function (u16) {
    scrollByHost(topForSource(Number(u16) || 0, 0));
  };

  window.syncPreviewScrollEdge = function (edge) {
    scrollByHost(edge === 'bottom' ? maxScroll() : 0);
  };

  var scheduled = false;
  window.addEventListener('scroll', function () {
    if (programmatic > 0 || scheduled) { return; }
    scheduled = true;
    window.requestAnimationFrame(function () {
      scheduled = false;
      if (programmatic > 0) { return; }
      var y = window.pageYOffset;
      if (y <= 0) { host('previewScrollAnchor', {edge: 'top'}); return; }
      if (y >= maxScroll() - 1) { host('previewScrollAnchor', {edge: 'bottom'}); return; }
      if (knots.length === 0) { rebuildKnots(); }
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
  window.addEventListener('resize', function () { knots = []; });
})();
