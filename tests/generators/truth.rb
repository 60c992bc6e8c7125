# What a generator itself makes of a blog, and the comparisons run.sh prints.
#   ruby truth.rb lists hugo|jekyll <folder>    the generator's drafts and published posts, JSON:
#                                                {"lists": {lang: {"queue": [...], "published": [...]}}}
#                                                or {"error": "..."} when it cannot read the blog
#   ruby truth.rb app <app.json>                 the app's lists (site_tool lists), every name made
#                                                relative to the project
#   ruby truth.rb compare <app.json> <truth.json> each language's lists side by side; exit 1 on a
#                                                difference, printing it
#   ruby truth.rb moves <before.json> <after.json> how the generator's lists changed
#   ruby truth.rb leaks <built folder> <marker>  files of the app found in the built site; exit 1
#                                                on any
require "csv"
require "json"
require "open3"
require "time"

def lang_code(value)
  value.to_s.downcase.split(/[-_]/).first.to_s
end

def norm(path)
  path.to_s.sub(%r{\A\./}, "").squeeze("/")
end

# Keys of the top level of Go's printed map, "map[en:map[a:b] fr:map[c:d]]".
def go_map_keys(text)
  return [] unless text&.start_with?("map[")
  keys = []
  depth = 0
  token = +""
  text[4...-1].each_char do |c|
    case c
    when "["
      depth += 1
    when "]"
      depth -= 1
    when ":"
      if depth.zero? && !token.empty?
        keys << token.strip
        token = +""
        next
      end
    when " "
      token = +"" if depth.zero?
      next if depth.zero?
    end
    token << c if depth.zero?
  end
  keys
end

def first_error(text)
  lines = text.lines.map(&:strip).reject(&:empty?)
  (lines.find { |l| l =~ /error/i } || lines.first).to_s
end

def hugo_lists(folder)
  config, err, status = Open3.capture3("hugo", "config", "-s", folder)
  return { "error" => first_error(err) } unless status.success?
  settings = {}
  config.each_line do |line|
    key, value = line.split(" = ", 2)
    next unless value
    value = value.strip
    value = value[1...-1] if value.start_with?('"') && value.end_with?('"')
    settings[key.strip] = value
  end
  default = lang_code(settings["defaultcontentlanguage"])
  default = "en" if default.empty?
  languages = go_map_keys(settings["languages"]).map { |k| lang_code(k) }
  base = settings["baseurl"].to_s.sub(%r{/*\z}, "/")

  out, err, status = Open3.capture3("hugo", "list", "all", "-s", folder)
  return { "error" => first_error(err) } unless status.success?
  now = Time.now
  lists = Hash.new { |h, k| h[k] = { "queue" => [], "published" => [] } }
  CSV.parse(out, headers: true).each do |row|
    # Hugo's own word on the language: a page of another language lives under its prefix.
    rest = row["permalink"].to_s.delete_prefix(base)
    first = rest.split("/").first.to_s
    lang = languages.include?(first) ? first : default
    publish = Time.parse(row["publishDate"]) rescue Time.at(0)
    expiry = Time.parse(row["expiryDate"]) rescue Time.at(0)
    published = row["draft"] == "false" && publish <= now &&
                (expiry.year <= 1 || expiry > now)
    lists[lang][published ? "published" : "queue"] << norm(row["path"])
  end
  { "lists" => lists }
end

def jekyll_posts(folder, everything)
  require "jekyll"
  require "tmpdir"
  Dir.mktmpdir do |dest|
    config = Jekyll.configuration("source" => folder, "destination" => dest, "quiet" => true,
                                  "show_drafts" => everything, "future" => everything,
                                  "unpublished" => everything)
    site = Jekyll::Site.new(config)
    site.read
    lang = lang_code(site.config["lang"])
    lang = "en" if lang.empty?
    [lang, site.posts.docs.map { |doc| norm(doc.relative_path) }]
  end
end

def jekyll_lists(folder)
  lang, published = jekyll_posts(folder, false)
  _, all = jekyll_posts(folder, true)
  { "lists" => { lang => { "queue" => all - published, "published" => published } } }
rescue StandardError => e
  { "error" => "#{e.class}: #{e.message}" }
end

# The app's lists with every name relative to the project, as the generator names them.
def app_lists(app_file)
  app = JSON.parse(File.read(app_file))
  (app["lists"] || {}).to_h do |lang, lists|
    [lang, lists.to_h do |list, names|
      folder = app["generator"].to_s.empty? ? app.dig("folders", lang, list).to_s : ""
      [list, names.map { |n| norm(folder.empty? || folder == "." ? n : "#{folder}/#{n}") }]
    end]
  end
end

def compare(app_file, truth_file)
  differ(app_lists(app_file), JSON.parse(File.read(truth_file))["lists"] || {},
         "the generator has it, the app does not", "the app has it, the generator does not")
end

def moves(before_file, after_file)
  differ(JSON.parse(File.read(after_file))["lists"] || {},
         JSON.parse(File.read(before_file))["lists"] || {}, "gone", "came")
end

def differ(app, truth, only_truth, only_app)
  ok = true
  (app.keys | truth.keys).sort.each do |lang|
    %w[queue published].each do |list|
      mine = (app.dig(lang, list) || []).map { |p| norm(p) }.sort
      theirs = (truth.dig(lang, list) || []).map { |p| norm(p) }.sort
      next if mine == theirs
      ok = false
      puts "      #{lang} #{list}:"
      (theirs - mine).each { |p| puts "        - #{p}   (#{only_truth})" }
      (mine - theirs).each { |p| puts "        + #{p}   (#{only_app})" }
    end
  end
  ok
end

def leaks(built, marker)
  found = []
  Dir.glob("**/*", File::FNM_DOTMATCH, base: built).sort.each do |rel|
    path = File.join(built, rel)
    next unless File.file?(path)
    name = File.basename(rel)
    found << "#{rel} (a teaser file)" if name.end_with?(".social.json")
    found << "#{rel} (the app's project file)" if name == "quilltide.yaml"
    found << "#{rel} (contains #{marker})" if File.binread(path).include?(marker)
  end
  found.each { |f| puts "      #{f}" }
  found.empty?
end

case ARGV[0]
when "lists"
  result = ARGV[1] == "hugo" ? hugo_lists(ARGV[2]) : jekyll_lists(ARGV[2])
  puts JSON.pretty_generate(result)
when "app"
  puts JSON.pretty_generate(app_lists(ARGV[1]))
when "compare"
  exit(compare(ARGV[1], ARGV[2]) ? 0 : 1)
when "moves"
  exit(moves(ARGV[1], ARGV[2]) ? 0 : 1)
when "leaks"
  exit(leaks(ARGV[1], ARGV[2]) ? 0 : 1)
else
  warn "usage: ruby truth.rb lists hugo|jekyll <folder> | compare <app> <truth> | leaks <dir> <marker>"
  exit 2
end
