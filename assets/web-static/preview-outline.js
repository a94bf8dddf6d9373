// Reports the page's headings and the one in view to the host, and scrolls to a heading.
(function () {
  'use strict';

  var headings = [];
  var lastActive;

  function host(name, arg) {
    var bridge = window.quodoHostBridge;
    if (bridge) { bridge.callHandler(name, arg); }
  }

  function collect() {
    var root = document.getElementById('preview-root') || document.body;
    headings = Array.prototype.slice.call(root.querySelectorAll('h1, h2, h3, h4, h5, h6'));
    host('outlineList', headings.map(function (h) {
      return {level: Number(h.tagName.substring(1)), title: (h.textContent || '').trim()};
    }));
    lastActive = undefined;
    reportActive();
  }

  function reportActive() {
    var active = null;
    for (var i = 0; i < headings.length; i++) {
      if (headings[i].getBoundingClientRect().top <= 8) { active = i; } else { break; }
    }
    if (active === null && headings.length > 0) { active = 0; }
    if (active !== lastActive) {
      lastActive = active;
      host('outlineActiveIndex', active);
    }
  }

  var jump = 0; // the latest jump; the user's own scrolling ends its corrections

  window.scrollToHeading = function (index) {
    var h = headings[index];
    if (!h) { return; }
    var mine = ++jump;
    var go = function () { window.scrollTo(0, h.getBoundingClientRect().top + window.pageYOffset); };
    go();
    // In a long note the blocks around a far heading are laid out only once near the view,
    // which may move it: aimed again until it holds still.
    var root = document.getElementById('preview-root');
    if (!root || !root.classList.contains('quodo-long')) { return; }
    var frames = 0, still = 0;
    var settle = function () {
      window.requestAnimationFrame(function () {
        if (mine !== jump || headings[index] !== h) { return; }
        var want = Math.max(0, Math.min(h.getBoundingClientRect().top + window.pageYOffset,
                                        document.documentElement.scrollHeight - window.innerHeight));
        if (Math.abs(want - window.pageYOffset) > 1) { go(); still = 0; } else { still += 1; }
        if (still < 4 && ++frames < 60) { settle(); }
      });
    };
    settle();
  };

  ['wheel', 'keydown', 'mousedown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function () { jump += 1; }, {passive: true, capture: true});
  });

  window.quodoRebuildOutline = collect;

  var scheduled = false;
  window.addEventListener('scroll', function () {
    if (scheduled) { return; }
    scheduled = true;
    window.requestAnimationFrame(function () { scheduled = false; reportActive(); });
  }, {passive: true});

  collect();
})();
