// Typesets math (KaTeX) and highlights code blocks (Prism) inside an element of the preview.
// The two libraries are most of the page's script: each is loaded the first time a note has
// math or code, so a plain note's page starts without them.
(function () {
  'use strict';

  var KATEX = ['quodo://web-static/katex/katex.min.js',
               'quodo://web-static/katex/contrib/auto-render.min.js'];
  var PRISM = ['quodo://web-static/prism/prism-bundle.js'];
  var loading = {};

  function loadScript(src, attrs) {
    if (!loading[src]) {
      loading[src] = new Promise(function (resolve) {
        var script = document.createElement('script');
        script.src = src;
        script.async = false;
        if (attrs) { Object.keys(attrs).forEach(function (k) { script.setAttribute(k, attrs[k]); }); }
        // A library that fails to load leaves the text as it is.
        script.onload = script.onerror = function () { resolve(); };
        (document.head || document.documentElement).appendChild(script);
      });
    }
    return loading[src];
  }

  function loadAll(list, attrs) {
    return Promise.all(list.map(function (src) { return loadScript(src, attrs); }));
  }

  function hasMath(root) {
    if (root.querySelector('pre > code.language-math, pre > code.language-katex, ' +
                           'pre > code.language-latex-math')) { return true; }
    var text = root.textContent || '';
    return text.indexOf('$') >= 0 || text.indexOf('\\[') >= 0 || text.indexOf('\\(') >= 0;
  }

  function isMathLanguage(lang) {
    return lang === 'math' || lang === 'katex' || lang === 'latex-math';
  }

  function hasCode(root) {
    var blocks = root.querySelectorAll('pre > code[class*="language-"]');
    for (var i = 0; i < blocks.length; i++) {
      if (!isMathLanguage(codeLanguage(blocks[i]))) { return true; }
    }
    return false;
  }

  var MATH_DELIMITERS = [
    {left: '$$', right: '$$', display: true},
    {left: '\\[', right: '\\]', display: true},
    {left: '$', right: '$', display: false},
    {left: '\\(', right: '\\)', display: false}
  ];

  function codeLanguage(code) {
    var match = /(?:^|\s)language-([\w+#.-]+)/.exec(code.className || '');
    return match ? match[1].toLowerCase() : '';
  }

  // ```math blocks become display math.
  function renderMathBlocks(root) {
    if (!window.katex) { return; }
    var blocks = root.querySelectorAll('pre > code');
    for (var i = 0; i < blocks.length; i++) {
      var code = blocks[i];
      var lang = codeLanguage(code);
      if (!isMathLanguage(lang)) { continue; }
      var holder = document.createElement('div');
      holder.className = 'quodo-math-block';
      try {
        window.katex.render(code.textContent, holder, {displayMode: true, throwOnError: false});
        code.parentNode.replaceWith(holder);
      } catch (e) { /* left as code */ }
    }
  }

  function renderInlineMath(root) {
    if (typeof window.renderMathInElement !== 'function') { return; }
    try {
      window.renderMathInElement(root, {
        delimiters: MATH_DELIMITERS,
        throwOnError: false,
        ignoredTags: ['script', 'noscript', 'style', 'textarea', 'pre', 'code', 'option']
      });
    } catch (e) { /* math stays as text */ }
  }

  function highlightCode(root) {
    var prism = window.Prism;
    if (!prism) { return; }
    var blocks = root.querySelectorAll('pre > code[class*="language-"]');
    for (var i = 0; i < blocks.length; i++) {
      var code = blocks[i];
      var lang = codeLanguage(code);
      if (!prism.languages[lang]) { continue; }
      try { prism.highlightElement(code); } catch (e) { /* plain code */ }
    }
  }

  function typeset(root) {
    renderMathBlocks(root);
    renderInlineMath(root);
    highlightCode(root);
  }

  // Typesets at once when the libraries `root` needs are there; otherwise returns a promise
  // that resolves once they loaded and `root` was typeset.
  window.quodoRenderMathAndCode = function (root) {
    root = root || document.body;
    var waits = [];
    if (!window.katex && hasMath(root)) { waits.push(loadAll(KATEX)); }
    if (!window.Prism && hasCode(root)) { waits.push(loadAll(PRISM, {'data-manual': ''})); }
    if (waits.length === 0) { typeset(root); return undefined; }
    return Promise.all(waits).then(function () { typeset(root); });
  };
})();
