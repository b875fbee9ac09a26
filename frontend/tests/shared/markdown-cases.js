// One table of renderer cases, run in jsdom (vitest) and in Chromium (the
// markdown harness page), so both engines are held to the same results.
// A case gives the source, the document folder (or null), the search terms,
// and what the drawn article must hold; `summarize` reads it back.

const folder = '/lib/Inbox/20260101-0900';

export const cases = [
  {
    name: 'javascript link is inert text',
    source: '[click](javascript:alert(1)) and <a href="javascript:x">raw</a>',
    folder,
    expect: { anchors: 0, scripts: 0, handlers: 0, images: [], links: ['javascript:alert(1'] },
  },
  {
    name: 'a literal script tag is text',
    source: '<script>window.__ran = 1</script>\n\n<img src=x onerror=alert(1)>',
    folder,
    expect: { anchors: 0, scripts: 0, handlers: 0, images: [], textIncludes: '<script>window.__ran = 1</script>' },
  },
  {
    name: 'raw HTML blocks stay text',
    source: '<div onclick="x()">\n<iframe src="https://example.invalid"></iframe>\n</div>',
    folder,
    expect: { anchors: 0, scripts: 0, handlers: 0, images: [], iframes: 0, textIncludes: '<iframe' },
  },
  {
    name: 'entity-encoded schemes stay text',
    source: '[x](&#106;avascript:alert(1)) [y](java&#x09;script:1)',
    folder,
    expect: { anchors: 0, scripts: 0, handlers: 0, images: [] },
  },
  {
    name: 'a quote nested five deep draws four levels',
    source: '> > > > > deep',
    folder,
    expect: { quoteDepth: 4, textIncludes: '> deep' },
  },
  {
    name: 'only screenshot names in the own folder become images',
    source: '![a](shot-01.png) ![b](../x.png) ![c](%zz) ![d](https://example.invalid/shot-02.png) ![e](/etc/shot-03.png)',
    folder,
    expect: {
      anchors: 0,
      images: [`${folder}/shot-01.png`, `${folder}/shot-02.png`, `${folder}/shot-03.png`],
      alts: ['b', 'c'],
    },
  },
  {
    name: 'without a folder no image resolves',
    source: '![a](shot-01.png)',
    folder: null,
    expect: { images: [], alts: ['a'] },
  },
  {
    name: 'folded terms mark diacritics and Cyrillic',
    source: 'Café and CAFÉ, đak and ђак, C++ rules',
    folder,
    terms: ['cafe', 'dj', 'c++'],
    expect: { marks: ['Café', 'CAFÉ', 'đ', 'ђ', 'C++'] },
  },
  {
    name: 'a two-word term spans a line break and blanks',
    source: 'say hello\n   world now',
    folder,
    terms: ['hello world'],
    expect: { marks: ['hello world'] },
  },
  {
    name: 'matches at the start and end of a text and side by side make one mark each run',
    source: 'budget plan budget\n\nbudgetbudget and budget-budget',
    folder,
    terms: ['budget'],
    expect: { marks: ['budget', 'budget', 'budgetbudget', 'budget', 'budget'], text: 'budget plan budgetbudgetbudget and budget-budget' },
  },
  {
    name: 'a match never runs from one text node into the next',
    source: 'bud**get** and x **y** z',
    folder,
    terms: ['budget', 'x y'],
    expect: { marks: [], strong: 2 },
  },
  {
    name: 'matches inside headings, link text and code are marked in place',
    source: '# Budget\n\n[the budget](https://example.invalid/budget) and `budget()`',
    folder,
    terms: ['budget'],
    expect: { marks: ['Budget', 'budget', 'budget'], links: ['https://example.invalid/budget'], anchors: 0 },
  },
  {
    name: 'terms whose folding is longer or shorter than the text mark the whole original',
    source: 'Straße, STRASSE and İstanbul; caf\uFEFFe',
    folder,
    terms: ['strasse', 'istanbul', 'ß', 'cafe'],
    expect: { marks: ['Straße', 'STRASSE', 'İstanbul', 'caf\uFEFFe'] },
  },
  {
    name: 'unmatched and in-word markers stay text',
    source: '**word* snake_case_name _emph_',
    folder,
    expect: { strong: 0, em: ['emph'], textIncludes: '**word* snake_case_name' },
  },
  {
    name: 'emphasis closes at a single marker, not at one of a pair',
    source: '*see **this** now*',
    folder,
    expect: { shape: '<p><em>see <strong>this</strong> now</em></p>' },
  },
  {
    name: 'an empty pair right after the opening does not close strong text',
    source: '**** x **',
    folder,
    expect: { shape: '<p><strong>** x </strong></p>' },
  },
  {
    name: 'strong and emphasis pair by the number of markers',
    source: [
      '_see __this__ now_',
      '**a *b* c**',
      '*a **b** c',
      '*foo**',
      '**a***',
      '***a*',
      '_x_y_ and 2 * 3 * 4',
    ].join('\n\n'),
    folder,
    expect: {
      shape: [
        '<p><em>see <strong>this</strong> now</em></p>',
        '<p><strong>a <em>b</em> c</strong></p>',
        '<p>*a <strong>b</strong> c</p>',
        '<p>*foo**</p>',
        '<p><strong>a</strong>*</p>',
        '<p>***a*</p>',
        '<p><em>x_y</em> and 2 * 3 * 4</p>',
      ].join(''),
    },
  },
  {
    name: 'headings: only # is empty, #word is a paragraph, closing run dropped',
    source: '#\n#word\n## Title ##',
    folder,
    expect: { headings: ['H1:', 'H2:Title'], paragraphs: ['#word'] },
  },
  {
    name: 'lists count from one and split on type change; tasks',
    source: '5. five\n6. six\n- dash\n- [x] done\n- [ ] open',
    folder,
    expect: { lists: ['OL:2', 'UL:3'], tasks: ['Done', 'Not done'] },
  },
];

export const overCapLength = 4_194_304;

// A meeting transcript as the writers lay one out: a bold time stamp, then
// what was said, with some bold words and inline code; `size` characters.
const spoken = ['café', 'meeting', 'the', 'budget', 'Ђорђе', 'review', 'and', '**notes**', '`code`', 'next'];
export function transcript(size) {
  const lines = [];
  let length = 0;
  for (let i = 0; length < size; i += 1) {
    let line = `**[${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}]** `;
    for (let w = 0; w < 30; w += 1) line += `${spoken[(i * 7 + w * 3) % spoken.length]} `;
    lines.push(line, '');
    length += line.length + 2;
  }
  return lines.join('\n').slice(0, size);
}

// Reads the drawn article back into plain values. Self-contained: browser
// tests send its source text into the page.
export function summarize(root) {
  // The drawn tree as tags and texts, read node by node.
  const shape = (node) =>
    node.nodeType === 3
      ? node.data
      : `<${node.tagName.toLowerCase()}>${[...node.childNodes].map(shape).join('')}</${node.tagName.toLowerCase()}>`;
  const all = [...root.querySelectorAll('*')];
  let depth = 0;
  for (let node = root.querySelector('blockquote'); node; node = node.querySelector('blockquote')) depth += 1;
  return {
    anchors: root.querySelectorAll('a[href], a').length,
    scripts: root.querySelectorAll('script').length,
    iframes: root.querySelectorAll('iframe').length,
    handlers: all.filter((el) => [...el.attributes].some((a) => a.name.toLowerCase().startsWith('on'))).length,
    images: [...root.querySelectorAll('img')].map((img) => decodeURIComponent(img.getAttribute('src').replace(/^.*\//, ''))),
    alts: [...root.querySelectorAll('.image-alt')].map((el) => el.textContent),
    links: [...root.querySelectorAll('.link')].map((el) => el.title),
    marks: [...root.querySelectorAll('mark.hit')].map((el) => el.textContent),
    strong: root.querySelectorAll('strong').length,
    em: [...root.querySelectorAll('em')].map((el) => el.textContent),
    headings: [...root.querySelectorAll('h1,h2,h3,h4,h5,h6')].map((el) => `${el.tagName}:${el.textContent}`),
    paragraphs: [...root.querySelectorAll('p')].map((el) => el.textContent),
    lists: [...root.querySelectorAll('ol,ul')].map((el) => `${el.tagName}:${el.children.length}`),
    tasks: [...root.querySelectorAll('.task-box')].map((el) => el.getAttribute('aria-label')),
    quoteDepth: depth,
    shape: [...root.childNodes].map(shape).join(''),
    text: root.textContent,
  };
}

// Compares a summary with a case's expectations; returns the differences.
export function differences(summary, expect) {
  const out = [];
  for (const [key, want] of Object.entries(expect)) {
    if (key === 'textIncludes') {
      if (!summary.text.includes(want)) out.push(`text lacks ${JSON.stringify(want)}`);
      continue;
    }
    const have = summary[key];
    if (JSON.stringify(have) !== JSON.stringify(want)) out.push(`${key}: ${JSON.stringify(have)} != ${JSON.stringify(want)}`);
  }
  return out;
}
