#include "history/MatchIndex.h"

#include <string.h>

#include <algorithm>
#include <array>

#include "history/rules/Completion.h"

namespace vellor {
namespace {

// The block holds texts packed smaller than UTF-8 in two ways, both into
// bytes that valid UTF-8 never holds (C0, C1, F5-FF), so the packed form of
// a word is found in a packed text exactly where the word is in the text:
//  - kana and the CJK punctuation (U+3000-U+30FF: E3 80-83 xx) take two
//    bytes instead of three: one for which of the four middle bytes, then
//    the last byte as it was. Words are packed the same way; a lead byte is
//    never a continuation byte, so a packed word still starts on a
//    character.
//  - the address's "https://" or "http://" (with "www." after it or not)
//    after the field separator is one byte. A word never holds the
//    separator, so where a word overlaps such a scheme it starts inside it;
//    such a word is also looked for in its other forms (see Forms).
constexpr std::array<char, 4> kKanaLeads = {'\xC0', '\xC1', '\xF5', '\xF6'};
struct Scheme {
  std::string_view text;
  char code;
};
// Longest first: the first that the address starts with is taken.
constexpr std::array<Scheme, 4> kSchemes = {
    {{"https://www.", '\xF8'}, {"http://www.", '\xF9'}, {"https://", '\xFA'}, {"http://", '\xFB'}}};

std::string Packed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    if (i > 0 && text[i - 1] == kFieldSeparator) {
      auto scheme = std::find_if(kSchemes.begin(), kSchemes.end(),
                                 [&](const Scheme& s) { return text.substr(i, s.text.size()) == s.text; });
      if (scheme != kSchemes.end()) {
        out.push_back(scheme->code);
        i += scheme->text.size();
        continue;
      }
    }
    if (byte(i) == 0xE3 && i + 2 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x83 &&
        (byte(i + 2) & 0xC0) == 0x80) {
      out.push_back(kKanaLeads[byte(i + 1) - 0x80]);
      out.push_back(text[i + 2]);
      i += 3;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Each way a (packed) word can stand in a packed text: as itself, and for
// each scheme whose end its start can be, that scheme's byte followed by the
// rest of the word (the byte alone when the word lies within the scheme).
std::vector<std::string> Forms(const std::string& word) {
  std::vector<std::string> forms = {word};
  for (const Scheme& scheme : kSchemes) {
    for (std::size_t from = 0; from < scheme.text.size(); ++from) {
      const std::string_view tail = scheme.text.substr(from);
      const std::size_t shared = std::min(tail.size(), word.size());
      if (word.compare(0, shared, tail, 0, shared) != 0) continue;
      std::string form(1, scheme.code);
      form.append(word, shared);
      if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    }
  }
  return forms;
}

using Words = std::vector<std::vector<std::string>>;  // each word's forms

bool Holds(std::string_view text, const std::string& form) {
  return memmem(text.data(), text.size(), form.data(), form.size()) != nullptr;
}

bool HoldsAll(std::string_view text, const Words& words) {
  for (const std::vector<std::string>& forms : words) {
    if (std::none_of(forms.begin(), forms.end(), [&](const std::string& form) { return Holds(text, form); }))
      return false;
  }
  return true;
}

}  // namespace

std::size_t MatchIndex::EndOf(std::size_t i) const {
  return i + 1 < starts_.size() ? std::size_t{starts_[i + 1]} : text_.size();
}

std::string_view MatchIndex::TextOf(std::size_t i) const {
  return {text_.data() + starts_[i], EndOf(i) - 1 - starts_[i]};
}

void MatchIndex::Append(std::int64_t id, double rank, std::string_view match) { AppendPacked(id, rank, Packed(match)); }

void MatchIndex::AppendPacked(std::int64_t id, double rank, std::string_view match) {
  starts_.push_back(static_cast<std::uint32_t>(text_.size()));
  if (!wide_ && (id < 0 || id > std::int64_t{UINT32_MAX})) {
    wide_ = true;
    for (std::uint32_t narrow : ids_) wide_ids_.push_back(narrow);
    ids_ = {};
  }
  if (wide_) {
    wide_ids_.push_back(id);
  } else {
    ids_.push_back(static_cast<std::uint32_t>(id));
  }
  ranks_.push_back(rank);
  stale_.push_back(false);
  text_.append(match.data(), match.size());
  // No word holds a NUL: a word found in the block never runs from one
  // page's text into the next.
  text_.push_back('\0');
}

std::optional<std::size_t> MatchIndex::Find(std::int64_t id) {
  if (by_id_.size() != starts_.size()) {
    by_id_.resize(starts_.size());
    for (std::size_t i = 0; i < by_id_.size(); ++i) by_id_[i] = static_cast<std::uint32_t>(i);
    std::sort(by_id_.begin(), by_id_.end(), [&](std::uint32_t a, std::uint32_t b) { return IdAt(a) < IdAt(b); });
  }
  auto at = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                             [&](std::uint32_t place, std::int64_t wanted) { return IdAt(place) < wanted; });
  if (at == by_id_.end() || IdAt(*at) != id) return std::nullopt;
  return *at;
}

void MatchIndex::MarkStale(std::int64_t id) {
  std::optional<std::size_t> at = Find(id);
  if (at && !stale_[*at]) {
    stale_[*at] = true;
    ++stale_count_;
  }
}

void MatchIndex::PutPacked(std::int64_t id, double rank, std::optional<std::string> match) {
  auto changed = changes_.find(id);
  if (!match) {
    if (changed != changes_.end() && changed->second) {
      match = changed->second->match;
    } else if (std::optional<std::size_t> at = Find(id)) {
      match = std::string(TextOf(*at));
    } else {
      match = std::string();
    }
  }
  MarkStale(id);
  if (changed == changes_.end() || !changed->second) ++added_;
  changes_[id] = Change{rank, std::move(*match)};
}

void MatchIndex::Put(std::int64_t id, double rank, std::optional<std::string> match) {
  PutPacked(id, rank, match ? std::optional(Packed(*match)) : std::nullopt);
}

void MatchIndex::Remove(std::int64_t id) {
  MarkStale(id);
  auto changed = changes_.find(id);
  if (changed != changes_.end() && changed->second) --added_;
  // The removal stays recorded until Compact.
  changes_[id] = std::nullopt;
}

std::vector<std::int64_t> MatchIndex::Best(const std::vector<std::string>& typed, int limit) const {
  std::vector<std::pair<double, std::int64_t>> found;
  if (limit <= 0) return {};
  Words words;
  for (const std::string& word : typed) words.push_back(Forms(Packed(word)));
  for (const auto& [id, change] : changes_) {
    if (change && HoldsAll(change->match, words)) found.emplace_back(change->rank, id);
  }
  // The block is best first: its first `limit` matches are its best.
  const std::size_t pages = starts_.size();
  auto matches = [&](std::size_t i) { return !stale_[i] && HoldsAll(TextOf(i), words); };
  std::vector<std::size_t> hits;  // places in the block, best first
  if (words.empty()) {
    for (std::size_t i = 0; i < pages && static_cast<int>(hits.size()) < limit; ++i) {
      if (matches(i)) hits.push_back(i);
    }
  } else {
    // One memmem over the whole block for the rarest word finds the
    // candidates far faster than a call per page. The rarest is the word
    // whose shortest form is longest; each of its forms is looked for, the
    // pages found are the union, and a form is looked for only up to the
    // worst of the `limit` best pages found so far.
    auto shortest = [](const std::vector<std::string>& forms) {
      std::size_t n = forms[0].size();
      for (const std::string& form : forms) n = std::min(n, form.size());
      return n;
    };
    const std::vector<std::string>& key = *std::max_element(
        words.begin(), words.end(), [&](const auto& a, const auto& b) { return shortest(a) < shortest(b); });
    std::size_t end = text_.size();
    for (const std::string& form : key) {
      std::size_t pos = 0;
      int from_form = 0;
      while (from_form < limit && pos < end) {
        const void* hit = memmem(text_.data() + pos, end - pos, form.data(), form.size());
        if (!hit) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        const std::size_t i =
            static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
        if (matches(i)) {
          hits.push_back(i);
          ++from_form;
        }
        pos = EndOf(i);
      }
      // A page found by two forms counts once.
      std::sort(hits.begin(), hits.end());
      hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
      if (static_cast<int>(hits.size()) >= limit) {
        hits.resize(static_cast<std::size_t>(limit));
        end = EndOf(hits.back());
      }
    }
  }
  for (std::size_t i : hits) found.emplace_back(ranks_[i], IdAt(i));
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < found.size() && static_cast<int>(i) < limit; ++i) ids.push_back(found[i].second);
  return ids;
}

void MatchIndex::Compact() {
  struct Row {
    std::int64_t id;
    double rank;
    std::string_view match;
  };
  std::vector<Row> rows;
  rows.reserve(size());
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    if (!stale_[i]) rows.push_back({IdAt(i), ranks_[i], TextOf(i)});
  }
  for (const auto& [id, change] : changes_) {
    if (change) rows.push_back({id, change->rank, change->match});
  }
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.rank != b.rank ? a.rank > b.rank : a.id > b.id; });
  MatchIndex fresh;
  fresh.stale_.reserve(rows.size());
  for (const Row& row : rows) fresh.AppendPacked(row.id, row.rank, row.match);
  *this = std::move(fresh);
}

}  // namespace vellor
