// A big blog for the window benchmarks: `count` posts written into an existing project's four
// blog folders (fr and en, queue and published), as a blog of a few years looks: front matter
// with title, description, date, lang, status and tags, then a title and a few paragraphs. The
// posts are all different; the same count always gives the same files.
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

const WORDS = {
  fr: {
    topics: ['la marée', 'le port', 'les filets', 'la brume', 'le phare', 'les mouettes',
      "l'écluse", 'la criée', 'le chantier naval', 'les balises', 'le vent du nord', 'la cale'],
    angles: ['Ce que nous apprend', 'Carnet de bord :', 'Une journée avec', 'Retour sur',
      'Pourquoi on aime', 'Petite histoire de'],
    tags: ['mer', 'port', 'pêche', 'météo', 'récit', 'patrimoine'],
    paragraphs: [
      (t) => `Au petit matin, ${t} change de visage. Les équipages vérifient les amarres, le ` +
        'café fume sur le quai et chacun guette le ciel avant de décider du départ.',
      (t) => `On parle souvent de ${t} sans la connaître vraiment. Pourtant, les anciens en ` +
        'savent long : il suffit de les écouter une heure pour remplir un carnet entier.',
      (t) => `Cette semaine, **${t}** nous a surpris : un coefficient élevé, une houle ` +
        "d'ouest et des bateaux rentrés plus tôt que prévu. Voir [la carte des marées]" +
        '(https://tidewater.example/marees).',
      (t) => `Quelques chiffres pour finir sur ${t} : trois sorties, deux jours de ` +
        'tempête et une belle prise le vendredi. La saison ne fait que commencer.',
    ],
  },
  en: {
    topics: ['the tide', 'the harbour', 'the nets', 'the fog', 'the lighthouse', 'the gulls',
      'the lock', 'the fish market', 'the boatyard', 'the buoys', 'the north wind', 'the slipway'],
    angles: ['What we learn from', 'Logbook:', 'A day with', 'Looking back at', 'Why we love',
      'A short history of'],
    tags: ['sea', 'harbour', 'fishing', 'weather', 'story', 'heritage'],
    paragraphs: [
      (t) => `Early in the morning ${t} looks different. Crews check the mooring lines, ` +
        'coffee steams on the quay and everyone watches the sky before deciding to leave.',
      (t) => `People often talk about ${t} without really knowing it. The old hands know ` +
        'better: listen to them for an hour and you fill a whole notebook.',
      (t) => `This week **${t}** surprised us: a high coefficient, a westerly swell and ` +
        'boats back earlier than planned. See [the tide chart](https://tidewater.example/tides).',
      (t) => `A few figures to close on ${t}: three trips, two days of gale and a good ` +
        'catch on Friday. The season has only just begun.',
    ],
  },
};

function slug(text) {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
    .replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
}

// Post `i` of the blog: its folder (relative to the project), file name and text.
export function blogPost(i) {
  const lang = i % 2 ? 'en' : 'fr';
  const words = WORDS[lang];
  // Two in five still in the queue, the rest published.
  const queued = i % 5 < 2;
  const topic = words.topics[i % words.topics.length];
  const angle = words.angles[Math.floor(i / words.topics.length) % words.angles.length];
  const title = `${angle} ${topic} (${i + 1})`;
  const day = new Date(Date.UTC(2019, 0, 1) + i * 2 * 86_400_000).toISOString().slice(0, 10);
  const tags = [words.tags[i % words.tags.length], words.tags[(i + 2) % words.tags.length]];
  const count = 3 + (i % 3);
  const body = Array.from({ length: count },
    (_, k) => words.paragraphs[(i + k) % words.paragraphs.length](topic)).join('\n\n');
  const text = '---\n' +
    `title: "${title.replace(/"/g, '\\"')}"\n` +
    `description: "${words.paragraphs[i % words.paragraphs.length](topic).slice(0, 90)}…"\n` +
    `date: ${day}\n` +
    `lang: ${lang}\n` +
    `status: ${queued ? 'draft' : 'published'}\n` +
    `tags:\n${tags.map((tag) => `  - ${tag}\n`).join('')}` +
    '---\n\n' +
    `# ${title}\n\n${body}\n`;
  return {
    folder: join('content', lang, queued ? 'queue' : 'blog'),
    name: `${day}-${slug(`${angle} ${topic}`)}-${i + 1}.md`,
    text,
  };
}

// Writes posts 0 to count-1 into `project`'s four blog folders.
export async function writeBlog(project, count) {
  for (let i = 0; i < count; i++) {
    const { folder, name, text } = blogPost(i);
    await mkdir(join(project, folder), { recursive: true });
    await writeFile(join(project, folder, name), text);
  }
}
