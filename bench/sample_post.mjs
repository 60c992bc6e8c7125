// A blog post file of about `size` bytes for the window benchmarks: front matter, a title, then
// numbered sections of the Markdown a post mixes (headings, paragraphs with emphasis, code, links
// and accents, lists, now and then a quote, a fenced block or a table). The sections differ, so
// that no two blocks of the preview are the same, and each one ends on a prose paragraph holding
// ANCHOR once: the benchmarks type right after it, where the preview shows the words as typed.
// The same kinds of blocks as bench/sample_post.hpp, which the C++ benchmarks use.

export const ANCHOR = 'pour le rythme';

const SUBJECTS = ['le P-E Fit', 'les valeurs', 'les compétences', 'le rythme de travail',
  "l'équipe", 'la mobilité', 'le sens', 'la rémunération'];

function section(k) {
  const subject = SUBJECTS[k % SUBJECTS.length];
  let text = `## ${k}. Ce que dit ${subject}\n\n` +
    `Le *P-E Fit* décrit l'adéquation entre une **personne** et ${subject} : ` +
    `~~une simple mode~~ un cadre étudié depuis des décennies (note ${k}). Voir ` +
    `[l'article ${k}](https://example.com/p-e-fit/${k}) et \`fit_${k}()\` — café, été, naïve.\n\n` +
    `- premier point sur ${subject}, avec du *texte*\n` +
    `- second point avec un [lien](https://example.org/${k})\n` +
    '  1. sous-point\n' +
    `  2. autre sous-point, numéro ${k}\n\n`;
  if (k % 4 === 1) text += `> Une citation sur ${subject} qui s'étend\n> sur deux lignes.\n\n`;
  if (k % 5 === 2) text += `\`\`\`cpp\nint section_${k}() { return ${k}; }\n\`\`\`\n\n`;
  if (k % 3 === 0) {
    text += '| Critère | Score | Note |\n|---|:-:|--:|\n' +
      `| Valeurs | ${k % 5} | bien |\n| Compétences | ${(k + 2) % 5} | très bien |\n\n`;
  }
  text += `Un paragraphe plus long ${ANCHOR} du texte, avec une phrase qui continue assez ` +
    `loin pour ressembler à de la prose ordinaire sur ${subject}, & quelques <em>balises</em> ` +
    'HTML.\n\n';
  return text;
}

// The post's file text, at most `size` bytes of UTF-8 (short of it by less than a section).
export function samplePost(size, title) {
  let text = `---\ntitle: "${title}"\ndescription: "Explorer le concept du P-E Fit"\n` +
    'date: "2024-06-30"\nlang: "fr"\nstatus: "draft"\n---\n\n' +
    `# ${title}\n\n`;
  let bytes = Buffer.byteLength(text);
  for (let k = 1; ; k++) {
    const next = section(k);
    const length = Buffer.byteLength(next);
    if (bytes + length > size) break;
    text += next;
    bytes += length;
  }
  return text;
}

// UTF-16 offsets right after each ANCHOR of `text`.
export function anchorOffsets(text) {
  const offsets = [];
  for (let at = text.indexOf(ANCHOR); at >= 0; at = text.indexOf(ANCHOR, at + 1)) {
    offsets.push(at + ANCHOR.length);
  }
  return offsets;
}
