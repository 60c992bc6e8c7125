// The editor's syntax: GitHub Markdown, whose front matter block (between two "---" lines at the
// start) is highlighted as YAML. Nothing is nested into the Markdown tree: a nested grammar (the
// YAML of the front matter, the Markdown body under it, the HTML of every tag) makes each
// keystroke walk the whole tree, and at 100 KB a 12 ms burst of keys fell 30 to 90 ms behind. The
// front matter is parsed apart, when its own text changes.
import { Prec, RangeSetBuilder } from '@codemirror/state';
import { Decoration, ViewPlugin, keymap } from '@codemirror/view';
import { HighlightStyle, Language, LanguageSupport, syntaxTree } from '@codemirror/language';
import { markdownKeymap, markdownLanguage, pasteURLAsLink } from '@codemirror/lang-markdown';
import { yamlLanguage } from '@codemirror/lang-yaml';
import { highlightTree, styleTags, tags as t } from '@lezer/highlight';

export const highlightStyle = HighlightStyle.define([
  { tag: t.heading, color: 'var(--accent)', fontWeight: 'bold' },
  { tag: t.strong, fontWeight: 'bold' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strikethrough, textDecoration: 'line-through' },
  { tag: t.link, color: 'var(--blue)' },
  { tag: t.url, color: 'var(--text2)', textDecoration: 'underline' },
  { tag: t.monospace, color: 'var(--green)' },
  { tag: t.quote, color: 'var(--text2)', fontStyle: 'italic' },
  { tag: t.processingInstruction, color: 'var(--text3)' },
  { tag: t.tagName, color: 'var(--text2)' },
  { tag: [t.labelName, t.contentSeparator], color: 'var(--text3)' },
  { tag: [t.escape, t.character], color: 'var(--red)' },
  // The front matter: its fences, keys, strings, comments.
  { tag: t.meta, color: 'var(--red)', fontWeight: 'bold' },
  { tag: t.definition(t.propertyName), color: 'var(--blue)' },
  { tag: [t.string, t.special(t.string), t.attributeValue], color: 'var(--green)' },
  { tag: [t.keyword, t.typeName], color: 'var(--accent)' },
  { tag: t.separator, color: 'var(--text3)' },
  { tag: [t.comment, t.lineComment], color: 'var(--text3)', fontStyle: 'italic' },
]);

const FENCE = /^---[ \t]*$/;
// Past this, a document's start is not looked through for the closing fence.
const FRONT_MATTER_LIMIT = 64 * 1024;

// Where the closing fence line starts in the parser's input, or -1. Read a little at a time: a
// front matter is short, the document may not be.
function closingFence(input) {
  if (input === undefined) return -1;
  for (let size = 1024; ; size *= 4) {
    const head = input.read(0, Math.min(input.length, size, FRONT_MATTER_LIMIT));
    for (let start = head.indexOf('\n') + 1; start > 0;) {
      const end = head.indexOf('\n', start);
      if (end < 0) break;
      if (FENCE.test(head.slice(start, end))) return start;
      start = end + 1;
    }
    if (head.length === input.length || head.length >= FRONT_MATTER_LIMIT) {
      // The document may end on the closing fence, without a line break.
      const last = head.lastIndexOf('\n') + 1;
      return last > 0 && head.length === input.length && FENCE.test(head.slice(last)) ? last : -1;
    }
  }
}

// The front matter as one block, before the rules that would read its fences as a thematic
// break and a heading. The parser's input (not part of its typed interface, but its constructor
// argument) is the only way to look for the closing fence before taking any line.
const frontMatter = {
  defineNodes: [{ name: 'Frontmatter', block: true }, 'FrontmatterMark'],
  props: [styleTags({ FrontmatterMark: t.meta })],
  parseBlock: [{
    name: 'Frontmatter',
    before: 'HorizontalRule',
    parse(cx, line) {
      if (cx.lineStart !== 0 || cx.parentType().name !== 'Document' || !FENCE.test(line.text)) {
        return false;
      }
      const close = closingFence(cx.input);
      if (close < 0) return false;
      const marks = [cx.elt('FrontmatterMark', 0, line.text.length)];
      while (cx.lineStart < close && cx.nextLine());
      const end = cx.lineStart + line.text.length;
      marks.push(cx.elt('FrontmatterMark', cx.lineStart, end));
      cx.nextLine();
      cx.addElement(cx.elt('Frontmatter', 0, end, marks));
      return true;
    },
  }],
};

// GitHub Markdown, HTML shown as tags. The data facet is Markdown's own, so that its Enter and
// Backspace commands know they are in Markdown.
const markdownBody = new Language(
  markdownLanguage.data,
  markdownLanguage.parser.configure([frontMatter, {
    props: [styleTags({ 'HTMLTag HTMLBlock': t.tagName })],
  }]),
  [],
  'markdown',
);

// The YAML grammar gives plain scalars one tag; numbers, booleans and null are told apart here.
const yamlNumber = /^[-+]?(?:\d[\d_]*(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$|^0x[\da-fA-F]+$|^0o[0-7]+$|^[-+]?\.(?:inf|Inf|INF)$|^\.(?:nan|NaN|NAN)$/;
const yamlAtom = /^(?:true|True|TRUE|false|False|FALSE|null|Null|NULL|~)$/;

// The front matter's YAML as [from, to, class] ranges of the document, in order: the classes of
// `highlightStyle`, and cm-yaml-number / cm-yaml-atom for plain scalars that YAML reads as such.
export function frontMatterRanges(state) {
  const block = syntaxTree(state).topNode.firstChild;
  if (block === null || block.name !== 'Frontmatter') return [];
  const open = block.firstChild;
  const close = block.lastChild;
  const from = Math.min(open.to + 1, close.from);
  // Positions count a line break as one unit, whatever the document's separator.
  const text = state.doc.sliceString(from, close.from);
  const ranges = [];
  const tree = yamlLanguage.parser.parse(text);
  highlightTree(tree, highlightStyle, (a, b, cls) => ranges.push([from + a, from + b, cls]));
  tree.iterate({
    enter(node) {
      if (node.name === 'Key') return false;
      if (node.name !== 'Literal') return undefined;
      const scalar = text.slice(node.from, node.to);
      const cls = yamlNumber.test(scalar) ? 'cm-yaml-number' : yamlAtom.test(scalar) ? 'cm-yaml-atom' : null;
      if (cls !== null) ranges.push([from + node.from, from + node.to, cls]);
      return false;
    },
  });
  return ranges.sort((x, y) => x[0] - y[0] || x[1] - y[1]);
}

const marks = new Map();
function markOf(cls) {
  let mark = marks.get(cls);
  if (mark === undefined) marks.set(cls, mark = Decoration.mark({ class: cls }));
  return mark;
}

// Re-parses the front matter only when its text changed; a keystroke in the body compares a
// few hundred characters.
const frontMatterHighlight = ViewPlugin.fromClass(class {
  constructor(view) {
    this.key = null;
    this.decorations = Decoration.none;
    this.refresh(view.state);
  }

  update(update) {
    if (update.docChanged || syntaxTree(update.state) !== syntaxTree(update.startState)) {
      this.refresh(update.state);
    }
  }

  refresh(state) {
    const block = syntaxTree(state).topNode.firstChild;
    const key = block !== null && block.name === 'Frontmatter' ? state.doc.sliceString(0, block.to) : null;
    if (key === this.key) return;
    this.key = key;
    const builder = new RangeSetBuilder();
    if (key !== null) for (const [from, to, cls] of frontMatterRanges(state)) builder.add(from, to, markOf(cls));
    this.decorations = builder.finish();
  }
}, { decorations: (plugin) => plugin.decorations });

// With Markdown's own list commands on Enter and Backspace, and a pasted address over a selection
// made a link, as its language package gives them.
export const markdownSupport = [
  new LanguageSupport(markdownBody),
  frontMatterHighlight,
  Prec.high(keymap.of(markdownKeymap)),
  pasteURLAsLink,
];
