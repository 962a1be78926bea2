/*
 * Turns the text of a job catalogue into checked job records and answers questions about them.
 * Parsing walks the JSON once, building a tree of conditions for each job's end tests, and gives
 * up at the first error with a message that names the place. The tree is later evaluated against a
 * phase text, a second text and a statistics object. Lookups by id go through one list that is
 * built from the embedded catalogue on first use and then kept for the rest of the run.
 */
#include "core/job_catalog.h"

#include <algorithm>
#include <set>

#include "core/embedded_assets.h"

namespace vesk {
namespace {

// A plain, case-sensitive substring search, so "end" is also found inside "sending". An empty list
// of words gives false.
bool ContainsAny(const std::string& text, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return text.find(w) != std::string::npos; });
}

// One reader serves a whole catalogue. It borrows the rules from the parsed document, so it must
// not outlive that document.
struct Reader {
  const Json* rules = nullptr;   // the catalogue's named end rules
  std::set<std::string> inUse;  // rules being read, so one that names itself is refused

  // A single word and a list come out in the same form. A value of another type, such as a number,
  // adds nothing and so fails in the same way as an empty list.
  Result<std::vector<std::string>> Words(const Json& v, const std::string& where) {
    std::vector<std::string> out;
    if (v.is_string()) {
      out.push_back(v.get<std::string>());
    } else if (v.is_array()) {
      for (const auto& w : v) {
        if (!w.is_string()) return Fail(where + ": a word list holds only text");
        out.push_back(w.get<std::string>());
      }
    }
    if (out.empty()) return Fail(where + ": expected a word or a list of words");
    if (std::any_of(out.begin(), out.end(), [](const std::string& w) { return w.empty(); }))
      return Fail(where + ": an empty word matches every phase");
    return out;
  }

  // Calls itself for nested tests, and the key of the single member picks the kind. For example
  // {"not": {"phase": "idle"}} becomes a Not whose one part is a Phase with the word "idle".
  Result<JobCondition> Condition(const Json& v, const std::string& where) {
    if (!v.is_object() || v.size() != 1) return Fail(where + ": expected an object with one test");
    const std::string& word = v.begin().key();
    const Json& arg = v.begin().value();
    const std::string at = where + "." + word;
    JobCondition c;
    if (word == "phase" || word == "lower") {
      c.kind = word == "phase" ? JobCondition::Kind::Phase : JobCondition::Kind::Lower;
      auto words = Words(arg, at);
      if (!words) return tl::unexpected(words.error());
      c.words = std::move(*words);
      return c;
    }
    if (word == "stat" || word == "statText") {
      c.kind = word == "stat" ? JobCondition::Kind::Stat : JobCondition::Kind::StatText;
      if (!arg.is_string() || arg.get<std::string>().empty()) return Fail(at + ": expected a statistics path");
      c.path = arg.get<std::string>();
      return c;
    }
    if (word == "all" || word == "any") {
      c.kind = word == "all" ? JobCondition::Kind::All : JobCondition::Kind::Any;
      if (!arg.is_array() || arg.empty()) return Fail(at + ": expected a list of tests");
      for (const auto& part : arg) {
        auto p = Condition(part, at);
        if (!p) return p;
        c.parts.push_back(std::move(*p));
      }
      return c;
    }
    if (word == "not") {
      c.kind = JobCondition::Kind::Not;
      auto p = Condition(arg, at);
      if (!p) return p;
      c.parts.push_back(std::move(*p));
      return c;
    }
    if (word == "rule") {
      if (!arg.is_string()) return Fail(at + ": expected a rule name");
      const std::string name = arg.get<std::string>();
      if (!rules || !rules->contains(name)) return Fail(at + ": no end rule \"" + name + "\"");
      // The set holds the chain of rules now being read. If rule a refers to b and b back to a,
      // the second insert of a fails here instead of recursing without end.
      if (!inUse.insert(name).second) return Fail(at + ": end rule \"" + name + "\" names itself");
      auto r = Condition((*rules)[name], "endRules." + name);
      // Taken out on success and failure alike, so a rule may be used again beside itself, as in
      // two parts of one "any" list.
      inUse.erase(name);
      return r;
    }
    return Fail(where + ": unknown test \"" + word + "\"");
  }

  // Keys that are absent leave the job's fields as they were. A failure can leave the job half
  // filled, so the caller must drop it.
  Result<void> End(const Json& end, JobInfo& job, const std::string& where) {
    if (!end.is_object()) return Fail(where + ": expected an object");
    for (auto it = end.begin(); it != end.end(); ++it) {
      const std::string at = where + "." + it.key();
      if (it.key() == "done" || it.key() == "doneDespiteStop") {
        auto c = Condition(it.value(), at);
        if (!c) return tl::unexpected(c.error());
        (it.key() == "done" ? job.done : job.doneDespiteStop) = std::move(*c);
      } else if (it.key() == "statsStop") {
        const Json& s = it.value();
        if (!s.is_object() || !s.contains("reason") || !s["reason"].is_string() ||
            s["reason"].get<std::string>().empty())
          return Fail(at + ": expected a reason path");
        job.statsStop.reasonPath = s["reason"].get<std::string>();
        job.statsStop.unlessPath = JsonString(s, "unless");
      } else {
        return Fail(at + ": unknown end key");
      }
    }
    return Ok();
  }
};

}  // namespace

// Both texts are searched as given; nothing here changes their case or derives one from the other.
bool JobCondition::Holds(const std::string& phase, const std::string& lower, const Json& stats) const {
  switch (kind) {
    case Kind::Phase: return ContainsAny(phase, words);
    case Kind::Lower: return ContainsAny(lower, words);
    case Kind::Stat: {
      const Json* v = JsonAtPath(stats, path);
      // Only a JSON true counts. A missing path, the number 1 or the text "true" gives false.
      return v && v->is_boolean() && v->get<bool>();
    }
    case Kind::StatText: {
      const Json* v = JsonAtPath(stats, path);
      return v && v->is_string() && !v->get_ref<const std::string&>().empty();
    }
    case Kind::All:
      return std::all_of(parts.begin(), parts.end(), [&](const JobCondition& p) { return p.Holds(phase, lower, stats); });
    case Kind::Any:
      return std::any_of(parts.begin(), parts.end(), [&](const JobCondition& p) { return p.Holds(phase, lower, stats); });
    // Without a part the answer is false, which also keeps front() from being called on an empty
    // list.
    case Kind::Not: return !parts.empty() && !parts.front().Holds(phase, lower, stats);
  }
  return false;
}

// Follows one object key per dot: "a.b" looks up "a" in the root, then "b" in what it found.
// Arrays cannot be entered, and a key that itself contains a dot cannot be reached. The result
// points into `root` and is valid only as long as that value is.
const Json* JsonAtPath(const Json& root, std::string_view path) {
  const Json* cur = &root;
  while (true) {
    const size_t dot = path.find('.');
    const std::string key(path.substr(0, dot));
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
    if (dot == std::string_view::npos) return cur;
    path.remove_prefix(dot + 1);
  }
}

// All or nothing: one bad job fails the whole catalogue. Jobs keep the order of the text.
Result<std::vector<JobInfo>> ParseJobCatalog(std::string_view text) {
  auto doc = ParseJson(text);
  if (!doc) return Fail("job catalogue: " + doc.error().message);
  if (!doc->is_object() || !doc->contains("jobs") || !(*doc)["jobs"].is_array())
    return Fail("job catalogue: expected an object with a list of jobs");
  Reader reader;
  if (auto r = doc->find("endRules"); r != doc->end()) {
    if (!r->is_object()) return Fail("job catalogue: endRules: expected an object");
    reader.rules = &*r;
  }
  std::vector<JobInfo> out;
  std::set<std::string> ids;
  std::set<int64_t> positions;
  for (const auto& j : (*doc)["jobs"]) {
    JobInfo job;
    job.id = j.is_object() ? JsonString(j, "id") : "";
    if (job.id.empty()) return Fail("job catalogue: a job without an id");
    const std::string where = "job " + job.id;
    if (!ids.insert(job.id).second) return Fail(where + ": listed twice");
    job.label = JsonString(j, "label");
    job.activeTask = JsonString(j, "activeTask");
    if (job.label.empty()) return Fail(where + ": no label");
    if (job.activeTask.empty()) return Fail(where + ": no active task");
    if (auto end = j.find("end"); end != j.end()) {
      if (auto r = reader.End(*end, job, where + " end"); !r) return tl::unexpected(r.error());
    }
    if (auto batch = j.find("batch"); batch != j.end()) {
      // A batch that is not an object becomes position 0, which the range test below then refuses.
      // That range also makes the later cast to int lossless.
      const int64_t pos = batch->is_object() ? JsonInt(*batch, "position") : 0;
      if (pos < 1 || pos > 1000) return Fail(where + " batch: expected a position from 1");
      if (!positions.insert(pos).second) return Fail(where + " batch: position " + std::to_string(pos) + " taken");
      job.batchPosition = static_cast<int>(pos);
    }
    out.push_back(std::move(job));
  }
  return out;
}

// A missing or unreadable catalogue gives an empty list and the parse error is dropped, so no id
// is known then. The list is built once and never changed, which keeps pointers into it valid.
const std::vector<JobInfo>& JobCatalogue() {
  static const std::vector<JobInfo> jobs = [] {
    const auto text = FindEmbeddedFile("jobs.json");
    if (!text) return std::vector<JobInfo>{};
    auto parsed = ParseJobCatalog(*text);
    return parsed ? std::move(*parsed) : std::vector<JobInfo>{};
  }();
  return jobs;
}

const JobInfo* FindJob(const std::string& id) {
  for (const auto& j : JobCatalogue())
    if (j.id == id) return &j;
  return nullptr;
}

bool IsJobId(const std::string& id) { return FindJob(id) != nullptr; }

// An unknown id is returned as its own label, so callers get a text to show.
std::string JobLabel(const std::string& id) {
  const JobInfo* j = FindJob(id);
  return j ? j->label : id;
}

}  // namespace vesk
