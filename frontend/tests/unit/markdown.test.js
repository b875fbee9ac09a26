import { describe, expect, it } from 'vitest';
import { DrawBudget, windowCharacters, windowElements, windowMarks } from '../../src/lib/markdown/budget.js';
import { foldText } from '../../src/lib/markdown/fold.js';
import { markMatches } from '../../src/lib/markdown/marks.js';
import { drawLimit, markdownFragment } from '../../src/lib/markdown/render.js';
import { folderOf, screenshotResolver } from '../../src/lib/markdown/screenshots.js';
import { cases, differences, overCapLength, summarize, transcript } from '../shared/markdown-cases.js';

const toAssetUrl = (path) => `asset://localhost/${encodeURIComponent(path)}`;

function draw(source, folder, terms = []) {
  const article = document.createElement('article');
  article.append(markdownFragment(document, source, folder ? screenshotResolver(folder, toAssetUrl) : null));
  const marks = markMatches(article, terms);
  return { article, marks };
}

describe('markdown renderer', () => {
  for (const c of cases) {
    it(c.name, () => {
      const { article } = draw(c.source, c.folder, c.terms);
      expect(differences(summarize(article), c.expect)).toEqual([]);
    });
  }

  it('draws a text over the cap up to the cap only', () => {
    const source = 'a'.repeat(overCapLength) + 'TAIL';
    const { article } = draw(source, null);
    expect(article.textContent.length).toBe(drawLimit);
    expect(article.textContent.includes('TAIL')).toBe(false);
  });

  it('stays linear on runs full of unmatched markers', () => {
    // Every opening here is unmatched; rescanning from each one would be
    // quadratic and take minutes, a remembered search well under a second.
    const source = `*${'[a ![b _d '.repeat(150_000)}` + '`';
    const started = performance.now();
    const { article } = draw(source, null);
    expect(article.textContent).toBe(source);
    expect(performance.now() - started).toBeLessThan(20_000);
  });

  it('nests marks four deep and draws the content of a fifth as plain text', () => {
    const { article } = draw('**A __B [C *D _E `x`_ D* C](t) B__ A**', null);
    const innermost = article.querySelector('strong strong .link em em');
    expect(innermost?.textContent).toBe('E `x`');
    expect(article.querySelector('code')).toBeNull();
  });
});

describe('drawing within a budget of elements', () => {
  function drawBounded(source, elements, terms = [], markRoom = Infinity, characters = Infinity) {
    const budget = new DrawBudget(elements, characters, markRoom);
    const article = document.createElement('article');
    article.append(markdownFragment(document, source, null, budget));
    const marks = markMatches(article, terms, budget);
    return { budget, marks, shape: summarize(article).shape, count: article.querySelectorAll('*').length };
  }

  // Where drawing stops, and the undrawn rest as the document has it.
  it.each([
    ['a task list stops between items', '- [ ] a\n- [x] b\n- [ ] c', 7, '<ul><li><span></span><span>a</span></li><li><span></span><span>b</span></li></ul>', '\n- [ ] c'],
    ['a run of image stand-ins stops before the first without room', 'x![[]()y![[]()z', 2, '<p>x<span>[</span>y</p>', '![[]()z\n'],
    ['a mark stops inside the mark that holds it', '**a *b* c** d\n\nnext', 2, '<p><strong>a </strong></p>', '*b* c** d\n\nnext'],
    ['a block without room leaves its lines', '# T\n\npara', 1, '<h1>T</h1>', '\npara'],
    ['a stop inside a quote leaves the whole quote', 'p\n\n> x\n> y\n\nz', 2, '<p>p</p><blockquote></blockquote>', '\n> x\n> y\n\nz'],
  ])('%s', (_name, source, elements, shape, rest) => {
    const drawn = drawBounded(source, elements);
    expect(drawn.shape).toBe(shape);
    expect(drawn.budget.cut).toBe(true);
    expect(drawn.budget.rest).toBe(rest);
    expect(drawn.count).toBeLessThanOrEqual(elements);
  });

  // Characters: a run is cut at the last one there is room for, and the
  // marks of the part drawn still find room.
  it.each([
    ['a long run ends at the last character with room', 'abcdef\n\nnext', 4, [], '<p>abcd</p>', 'ef\n\nnext'],
    ['a mark in the part drawn is still drawn', 'a *b* cdef', 7, [], '<p>a <em>b</em> c</p>', 'def\n'],
    ['a mark cut by the end of the room stays text', 'a *bcd*', 5, [], '<p>a *bc</p>', 'd*\n'],
    ['a code block ends at the last character with room', '```\nxyz\n```\nafter', 2, [], '<pre><code>xy</code></pre>', 'z\nafter'],
    ['no block opens once the text used all characters', 'abc\n\n---', 3, [], '<p>abc</p>', '\n---'],
    ['matches in the part drawn are marked', 'one two one', 5, ['one'], '<p><mark>one</mark> t</p>', 'wo one\n'],
  ])('%s', (_name, source, characters, terms, shape, rest) => {
    const drawn = drawBounded(source, Infinity, terms, Infinity, characters);
    expect(drawn.shape).toBe(shape);
    expect(drawn.budget.rest).toBe(rest);
    expect(drawn.budget.matchesBeyond).toBe(terms.length > 0);
  });

  it('draws a document that fits exactly as without a budget', () => {
    const source = '# T\n\n- [x] *a* **b**\n\n> `c` [d](e)';
    const whole = summarize(draw(source, null).article).shape;
    const needed = drawBounded(source, Infinity).count;
    const drawn = drawBounded(source, needed);
    expect(drawn.shape).toBe(whole);
    expect(drawn.budget.cut).toBe(false);
    expect(drawBounded(source, needed - 1).budget.cut).toBe(true);
  });

  it('ends the document before the first match without room for its mark', () => {
    const { marks, shape, budget } = drawBounded('one a two a\n\nthree a', 2, ['a'], 1);
    expect(marks.length).toBe(1);
    expect(shape).toBe('<p>one <mark>a</mark> two </p>');
    expect([budget.cut, budget.matchesBeyond]).toEqual([true, true]);
  });

  it('says whether the terms match in the part that was not drawn', () => {
    const source = `- first\n${'- item\n'.repeat(9)}\nthe Café is last`;
    expect(drawBounded(source, 5, ['cafe']).budget.matchesBeyond).toBe(true);
    expect(drawBounded(source, 5, ['first']).budget.matchesBeyond).toBe(false);
    expect(drawBounded(source, 5, ['first']).marks.length).toBe(1);
    expect(drawBounded(source, 5, ['zebra']).budget.matchesBeyond).toBe(false);
  });

  it("draws an hour-long meeting's transcript whole, with a common word marked", () => {
    const { budget, marks } = drawBounded(transcript(200_000), windowElements, ['the'], windowMarks, windowCharacters);
    expect(budget.cut).toBe(false);
    expect(marks.length).toBeGreaterThan(1_000);
  }, 60_000);
});

describe('folding', () => {
  it.each([
    ['  Café\t \nCAFÉ  ', 'cafe cafe'],
    ['Ђак ЉУБАВ', 'djak ljubav'],
    ['e\u0301x', 'ex'],
    ['a\u200Bb\u00ADc', 'abc'],
    ['a\uFEFFb', 'ab'],
    ['\u201Cq\u201D \u2014 it\u2019s', '"q" - it\'s'],
  ])('%j folds to %j', (text, folded) => {
    expect(foldText(text).text).toBe(folded);
  });

  it('keeps the original range of every folded character', () => {
    const folded = foldText('xÆ😀ß');
    expect(folded.text).toBe('xae😀ss');
    expect([...folded.offsets]).toEqual([0, 1, 1, 2, 2, 4, 4]);
    expect([...folded.ends]).toEqual([1, 2, 2, 4, 4, 5, 5]);
  });

  it('marks every match of a document far longer than one search slice', () => {
    // Many short texts, then one text longer than a slice on its own: no
    // match is lost or doubled where one slice of folded text ends.
    const paragraphs = Array.from({ length: 4_000 }, (_, i) => `Budget ${i} **café** x`);
    const long = 'budget café '.repeat(6_000);
    const { marks } = draw(`${paragraphs.join('\n\n')}\n\n${long}`, null, ['budget', 'cafe']);
    expect(marks.length).toBe(4_000 * 2 + 12_000);
    expect(new Set(marks.map((m) => m.textContent.toLowerCase()))).toEqual(new Set(['budget', 'café']));
  }, 180_000);

  it('merges touching and overlapping matches into one mark', () => {
    const { marks } = draw('aaaa bcbc', null, ['aa', 'bc', 'cb']);
    expect(marks.map((m) => m.textContent)).toEqual(['aaaa', 'bcbc']);
  });
});

describe('screenshot resolver', () => {
  it.each([
    ['/lib/P/r', 'shot-01.png', '/lib/P/r/shot-01.png'],
    ['/lib/P/r///', ' <shot-a-b.png> ', '/lib/P/r/shot-a-b.png'],
    ['C:\\lib\\r', 'x/shot-9.png', 'C:\\lib\\r\\shot-9.png'],
    ['/lib/P/r', 'shot-01.PNG', null],
    ['/lib/P/r', 'shot-.png', null],
    ['/lib/P/r', `shot-${'a'.repeat(56)}.png`, null],
    ['/lib/P/r', 'shot%2D01.png', '/lib/P/r/shot-01.png'],
    ['/lib/P/r', 'shot-%zz.png', null],
  ])('in %j, %j gives %j', (folder, target, path) => {
    const resolve = screenshotResolver(folder, (p) => `url:${p}`);
    expect(resolve('alt', target)).toBe(path === null ? null : `url:${path}`);
  });

  it('takes the folder of a document path', () => {
    expect(folderOf('/lib/P/r/summary.md')).toBe('/lib/P/r');
    expect(folderOf(null)).toBeNull();
  });
});
