// Typesets math (KaTeX) and highlights code blocks (Prism) inside an element of the preview.
(function () {
  'use strict';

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
      if (lang !== 'math' && lang !== 'katex' && lang !== 'latex-math') { continue; }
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

  window.quodoRenderMathAndCode = function (root) {
    root = root || document.body;
    renderMathBlocks(root);
    renderInlineMath(root);
    highlightCode(root);
  };
})();
