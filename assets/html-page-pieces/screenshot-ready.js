// Run by the host in a page it captures as one long image: once fonts, images and the math
// typesetting are done, tells the host the page's content size in CSS pixels.
(function () {
  'use strict';
  if (window.__quodoScreenshotReadyStarted) { return; }
  window.__quodoScreenshotReadyStarted = true;

  function contentSize() {
    var b = document.body, d = document.documentElement;
    return {
      width: Math.max(b.scrollWidth, b.offsetWidth, d.scrollWidth, d.offsetWidth),
      height: Math.max(b.scrollHeight, b.offsetHeight, d.scrollHeight, d.offsetHeight)
    };
  }

  function imagesLoaded() {
    var pending = Array.prototype.filter.call(document.images, function (img) { return !img.complete; });
    return Promise.all(pending.map(function (img) {
      return new Promise(function (resolve) {
        img.addEventListener('load', resolve, { once: true });
        img.addEventListener('error', resolve, { once: true });
      });
    }));
  }

  function fontsLoaded() {
    return document.fonts && document.fonts.ready ? document.fonts.ready : Promise.resolve();
  }

  function twoFrames() {
    return new Promise(function (resolve) {
      window.requestAnimationFrame(function () { window.requestAnimationFrame(resolve); });
    });
  }

  function report() {
    var bridge = window.quodoHostBridge;
    if (bridge) { bridge.callHandler('onScreenshotReady', JSON.stringify(contentSize())); }
  }

  // Whatever holds back, the host still gets a size after a few seconds.
  var reported = false;
  function once() { if (!reported) { reported = true; report(); } }
  window.setTimeout(once, 5000);
  Promise.all([fontsLoaded(), imagesLoaded()]).then(twoFrames).then(once, once);
})();
