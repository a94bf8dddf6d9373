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

  window.scrollToHeading = function (index) {
    var h = headings[index];
    if (!h) { return; }
    var go = function () { window.scrollTo(0, h.getBoundingClientRect().top + window.pageYOffset); };
    go();
    // In a long note the blocks around a far heading are laid out only once near the view,
    // which may move it: aimed again once they settled.
    var root = document.getElementById('preview-root');
    if (!root || !root.classList.contains('quodo-long')) { return; }
    var tries = 0;
    var settle = function () {
      window.requestAnimationFrame(function () {
        window.requestAnimationFrame(function () {
          if (headings[index] !== h) { return; }
          if (Math.abs(h.getBoundingClientRect().top) > 1 && ++tries <= 5) {
            go();
            settle();
          }
        });
      });
    };
    settle();
  };

  window.quodoRebuildOutline = collect;

  var scheduled = false;
  window.addEventListener('scroll', function () {
    if (scheduled) { return; }
    scheduled = true;
    window.requestAnimationFrame(function () { scheduled = false; reportActive(); });
  }, {passive: true});

  collect();
})();
