// A small, lifelike blog project for the accessibility checks and the README's screenshots:
// a few posts per language in the queue and published, one with teasers, and LinkedIn posts.
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';

const YAML = `site_name: Tidewater Journal
site_url: https://tidewater.example
author: Tidewater Crew
default_tags:
  - harbour
system_prompt: You write about the sea, plainly.
social_enabled: true
content_paths:
  langs:
    fr:
      queue: content/fr/queue
      blog: content/fr/blog
    en:
      queue: content/en/queue
      blog: content/en/blog
`;

const blog = (title, description, date, status, lang, body) =>
  `---\ntitle: "${title}"\ndescription: "${description}"\ndate: "${date}"\n` +
  `status: "${status}"\nlang: "${lang}"\ntags: ["harbour"]\n---\n\n${body}`;

const linkedin = (topic, date, status, lang, body) =>
  `---\ntopic: "${topic}"\ndate: "${date}"\nstatus: "${status}"\nlang: "${lang}"\n---\n\n${body}`;

const TIDES = `# Reading the tide tables

Every harbour publishes its **tide tables**, and most sailors glance at them only once. Read them twice: the second time, look at the *coefficient*.

## Three numbers that matter

1. The time of high water.
2. The height above chart datum.
3. The coefficient, from 20 to 120.

| Coefficient | What it means |
|---|---|
| below 45 | neap tide, gentle currents |
| 70 to 95 | spring tide, plan around it |
| above 100 | exceptional, stay alert |

> The sea keeps its own timetable; we only read it.

Set your departure an hour after low water and let the flood carry you out with \`slack\` currents at the harbour mouth.
`;

// Files of the sample, relative to the project folder. The selected post is "Reading the tide
// tables" (English queue); its teasers sit beside it.
export const SAMPLE_FILES = {
  'quilltide.yaml': YAML,
  'content/en/queue/reading-the-tide-tables.md': blog('Reading the tide tables',
    'Why the coefficient matters more than the hour', '2025-03-14', 'draft', 'en', TIDES),
  'content/en/queue/reading-the-tide-tables.social.json': JSON.stringify({
    linkedin: 'Most sailors read the tide table once. Read it twice: the coefficient tells ' +
      'you more than the hour.\n\nThree numbers, one calm departure.',
    twitter: 'Read the tide table twice. The coefficient matters more than the hour.',
  }),
  'content/en/queue/knots-for-beginners.md': blog('Five knots every deckhand knows',
    'Bowline first, the rest follows', '2025-03-10', 'draft', 'en',
    'Start with the bowline.\n'),
  'content/en/blog/first-light.md': blog('First light at the breakwater',
    'Boats leave before dawn', '2025-02-02', 'published', 'en',
    'The boats leave before dawn.\n'),
  'content/en/blog/winter-moorings.md': blog('Winter moorings, checked twice',
    'What the storms taught us', '2025-01-18', 'published', 'en', 'Chafe kills lines.\n'),
  'content/fr/queue/maree-haute.md': blog('Marée haute à Saint-Malo',
    'Le plus grand marnage d’Europe', '2025-03-12', 'draft', 'fr', 'La mer monte vite.\n'),
  'content/fr/blog/phares-bretons.md': blog('Les phares bretons',
    'Gardiens de la côte', '2025-02-20', 'published', 'fr', 'Ar-Men, Kéréon, la Vieille.\n'),
  'content/fr/blog/cartes-marines.md': blog('Lire une carte marine',
    'Sondes, amers et alignements', '2025-01-30', 'published', 'fr', 'Les sondes d’abord.\n'),
  'content/en/linkedin/queue/harbour-app.md': linkedin('Harbour app launch', '2025-03-13',
    'draft', 'en', 'We just shipped berth booking in the Tidewater app.\n\nPick a berth, ' +
    'pay, and get the gate code — no phone call at 6 a.m.\n\n#sailing #harbour'),
  'content/en/linkedin/queue/crew-hiring.md': linkedin('Crew hiring', '2025-03-08', 'draft',
    'en', 'We are hiring two deckhands for the summer season.\n'),
  'content/en/linkedin/published/open-day.md': linkedin('Open day', '2025-02-15', 'published',
    'en', 'Thank you to the 300 visitors of our open day.\n'),
  'content/fr/linkedin/queue/escale.md': linkedin('Escale', '2025-03-11', 'draft', 'fr',
    'Une escale au port de Tidewater.\n'),
};

export const SELECTED_BLOG_POST = 'Reading the tide tables';
export const SELECTED_LINKEDIN_POST = 'Harbour app launch';

// Replaces the project copy's content with the sample.
export async function writeSample(project) {
  await rm(join(project, 'content'), { recursive: true, force: true });
  for (const [path, text] of Object.entries(SAMPLE_FILES)) {
    await mkdir(dirname(join(project, path)), { recursive: true });
    await writeFile(join(project, path), text);
  }
}
