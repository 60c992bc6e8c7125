// What Hexo and Eleventy themselves make of a blog, in the shape truth.rb prints for Hugo and
// Jekyll.
//   node truth.mjs lists hexo|eleventy <folder>   {"lists": {lang: {"queue": [...], "published": [...]}}}
//                                                  or {"error": "..."} when it cannot read the blog
//   node truth.mjs build hexo|eleventy <folder> <dest>   the site, built into dest
// Names are relative to the blog's folder, as the app names its posts.
import { createRequire } from "node:module";
import { mkdtempSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const modules = join(dirname(fileURLToPath(import.meta.url)), "node_modules");

const knownLanguage = (() => {
	const names = new Intl.DisplayNames(["en"], { type: "language", fallback: "none" });
	return (code) => /^[a-z]{2,3}$/.test(code) && names.of(code) !== undefined;
})();
const langCode = (value) => String(value ?? "").toLowerCase().split(/[-_]/)[0];
const norm = (path) => path.replace(/^\.\//, "").replace(/\/+/g, "/");

function listed(entries) {
	const lists = {};
	for (const { lang, name, published } of entries) {
		lists[lang] ??= { queue: [], published: [] };
		lists[lang][published ? "published" : "queue"].push(name);
	}
	for (const each of Object.values(lists)) for (const list of Object.values(each)) list.sort();
	return { lists };
}

// Hexo as its command line opens a blog: a blog is a folder whose package.json has a "hexo"
// entry, its plugins and theme those it depends on, from its node_modules.
async function openHexo(folder, drafts) {
	const Hexo = require("hexo");
	const hexo = new Hexo(folder, { silent: true, draft: drafts });
	await hexo.init();
	if (!hexo.env.init) throw new Error(`${folder}/package.json: not a Hexo blog (no "hexo" entry)`);
	// Its cache of the last run would hide a change made since.
	rmSync(join(folder, "db.json"), { force: true });
	await hexo.load();
	return hexo;
}

async function hexoLists(folder) {
	const shown = await openHexo(folder, false);
	// Its own posts query: no drafts, and nothing dated later unless "future" says so.
	const published = new Set(shown.locals.get("posts").map((post) => post.source));
	const every = await openHexo(folder, true);
	const main = langCode([every.config.language].flat()[0]) || "en";
	const entries = every.model("Post").map((post) => {
		const own = langCode(post.lang ?? post.language);
		return {
			lang: knownLanguage(own) ? own : main,
			name: norm(join(every.config.source_dir, post.source)),
			published: published.has(post.source),
		};
	});
	return listed(entries);
}

async function hexoBuild(folder, dest) {
	const hexo = await openHexo(folder, false);
	hexo.public_dir = resolve(dest) + "/";
	await hexo.call("generate", {});
}

// Eleventy, asked for its collections by a page of its own: every page but "all"'s own members
// is in no list of posts.
async function eleventyRun(folder, mode, lift) {
	const { default: Eleventy } = await import(join(modules, "@11ty/eleventy/src/Eleventy.js"));
	const out = mkdtempSync(join(tmpdir(), "quill-eleventy-"));
	let seen;
	const eleventy = new Eleventy(".", out, {
		quietMode: true,
		runMode: mode,
		config(config) {
			if (lift)
				config.addPreprocessor("quill-everything", "*", (data) => {
					if (data.permalink === false) delete data.permalink;
					if (data.eleventyExcludeFromCollections) data.eleventyExcludeFromCollections = false;
				});
			config.addFilter("quillCollections", (collections) => {
				seen = {};
				for (const [name, pages] of Object.entries(collections))
					if (name !== "all")
						for (const page of pages)
							seen[page.inputPath] ??= {
								url: page.url,
								lang: page.data.lang ?? page.data.language ?? "",
								main: page.data.metadata?.language ?? "",
							};
				return "";
			});
			config.addTemplate("quill-collections.njk", "{{ collections | quillCollections }}", {
				permalink: false,
				eleventyExcludeFromCollections: true,
				layout: false,
			});
		},
	});
	try {
		await eleventy.toJSON();
	} finally {
		rmSync(out, { recursive: true, force: true });
	}
	return seen ?? {};
}

function urlLanguage(url) {
	const folders = String(url || "").split("/").filter(Boolean).slice(0, -1);
	return folders.find(knownLanguage) ?? "";
}

async function eleventyLists(folder) {
	process.chdir(folder);
	// Published: in a collection as the site is built. Every post: drafts as the blog shows them
	// while serving, and no page held back by "permalink: false" or by being left out of
	// collections.
	const built = await eleventyRun(folder, "build", false);
	const every = await eleventyRun(folder, "serve", true);
	const entries = Object.entries(every).map(([path, page]) => {
		const own = langCode(page.lang);
		const lang = knownLanguage(own) ? own : urlLanguage(page.url) || langCode(page.main) || "en";
		return { lang, name: norm(path), published: path in built && built[path].url !== false };
	});
	return listed(entries);
}

async function eleventyBuild(folder, dest) {
	process.chdir(folder);
	const { default: Eleventy } = await import(join(modules, "@11ty/eleventy/src/Eleventy.js"));
	const eleventy = new Eleventy(".", resolve(dest), { quietMode: true, runMode: "build" });
	await eleventy.write();
	// A config's own output folder wins over the one asked for: the site is moved there.
	const written = resolve(eleventy.directories.output);
	if (written !== resolve(dest)) renameSync(written, dest);
}

const [command, generator, folderArg, dest] = process.argv.slice(2);
const folder = resolve(folderArg ?? ".");
// The first line of the generator's words, a file it names by "./x" named from the root, as
// run.sh looks for it.
const errorText = (error) =>
	String(error?.message ?? error)
		.split("\n")[0]
		.replaceAll('"./', `"${folder}/`);
if (command === "lists" && (generator === "hexo" || generator === "eleventy")) {
	let result;
	try {
		result = generator === "hexo" ? await hexoLists(folder) : await eleventyLists(folder);
	} catch (error) {
		result = { error: errorText(error) };
	}
	process.stdout.write(JSON.stringify(result, null, 2) + "\n");
	process.exit(0);
} else if (command === "build" && dest) {
	const destination = resolve(dest);
	await (generator === "hexo" ? hexoBuild(folder, destination) : eleventyBuild(folder, destination));
	process.exit(0);
} else {
	console.error("usage: node truth.mjs lists hexo|eleventy <folder> | build hexo|eleventy <folder> <dest>");
	process.exit(2);
}
