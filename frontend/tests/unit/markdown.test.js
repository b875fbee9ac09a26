import { describe, expect, it } from 'vitest';
import { foldText } from '../../src/lib/markdown/fold.js';
import { markMatches } from '../../src/lib/markdown/marks.js';
import { drawLimit, markdownFragment } from '../../src/lib/markdown/render.js';
import { folderOf, screenshotResolver } from '../../src/lib/markdown/screenshots.js';
import { cases, differences, overCapLength, summarize } from '../shared/markdown-cases.js';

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
