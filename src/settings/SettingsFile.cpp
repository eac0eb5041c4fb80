#include "settings/SettingsFile.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace vellor {
namespace {

struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
using GString = std::unique_ptr<gchar, GFree>;

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One NUL-free stretch of valid UTF-8. Caseless matching wants a decomposed
// input to casefold; the result is recomposed so equal names compare equal
// byte for byte.
std::optional<std::string> FoldSegment(std::string_view segment) {
  if (IsAscii(segment)) {
    // GLib folds ASCII exactly like this; skip its allocations on the common path.
    std::string folded(segment);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  GString nfd(g_utf8_normalize(segment.data(), static_cast<gssize>(segment.size()), G_NORMALIZE_NFD));
  if (!nfd) return std::nullopt;
  GString casefolded(g_utf8_casefold(nfd.get(), -1));
  if (!casefolded) return std::nullopt;
  GString nfc(g_utf8_normalize(casefolded.get(), -1, G_NORMALIZE_NFC));
  if (!nfc) return std::nullopt;
  return std::string(nfc.get());
}


}  // namespace

void RequireUtf8(std::string_view text, const char* what) {
  if (!IsValidUtf8(text)) throw SettingsError(std::string(what) + " is not valid UTF-8");
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char continuation = p[i + k];
      if ((continuation & 0xC0) != 0x80) return false;
      code = (code << 6) | (continuation & 0x3F);
    }
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return false;
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> FoldSettingsName(std::string_view name) {
  if (!IsValidUtf8(name)) return std::nullopt;
  // GLib stops at NUL, so fold around it: names that differ after a NUL must
  // stay different.
  std::string folded;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = name.find('\0', start);
    auto segment = FoldSegment(name.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (!segment) return std::nullopt;
    folded += *segment;
    if (nul == std::string_view::npos) return folded;
    folded += '\0';
    start = nul + 1;
  }
}

const SettingsDocument::Section* SettingsDocument::FindSection(std::string_view name) const {
  const auto folded = FoldSettingsName(name);
  if (!folded) return nullptr;
  for (const Section& section : sections_) {
    if (section.folded == *folded) return &section;
  }
  return nullptr;
}

SettingsDocument::Section* SettingsDocument::FindFolded(std::string_view folded) {
  for (Section& section : sections_) {
    if (section.folded == folded) return &section;
  }
  return nullptr;
}

const std::string* SettingsDocument::FindValue(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found) return nullptr;
  for (const SettingsRow& row : found->entries) {
    if (row.key == key) return &row.value;
  }
  return nullptr;
}

bool SettingsDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
  RequireUtf8(key, "settings key");
  RequireUtf8(value, "settings value");
  auto folded = FoldSettingsName(section);
  if (!folded) throw SettingsError("settings section name is not valid UTF-8");
  Section* target = FindFolded(*folded);
  if (!target) {
    target = &sections_.emplace_back(Section{std::string(section), std::move(*folded), {}});
  }
  for (SettingsRow& row : target->entries) {
    if (row.key == key) {
      if (row.value == value) return false;
      row.value = value;
      return true;
    }
  }
  target->entries.push_back({std::string(key), std::string(value)});
  return true;
}

bool SettingsDocument::DeleteSection(std::string_view section) {
  const auto folded = FoldSettingsName(section);
  if (!folded) throw SettingsError("settings section name is not valid UTF-8");
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if (it->folded == *folded) {
      sections_.erase(it);
      return true;
    }
  }
  return false;
}

bool SettingsDocument::Apply(const std::vector<SettingsChange>& changes) {
  // Refuse bad text before anything changes: the batch applies whole or not at all.
  std::unordered_set<std::string> touched;
  for (const SettingsChange& change : changes) {
    auto folded = FoldSettingsName(change.section);
    if (!folded) throw SettingsError("settings section name is not valid UTF-8");
    if (change.kind == SettingsChange::Kind::kWrite) {
      RequireUtf8(change.key, "settings key");
      RequireUtf8(change.value, "settings value");
    }
    touched.insert(std::move(*folded));
  }
  // Only the sections the batch touches are copied, so that a large document
  // costs no second copy of itself.
  std::vector<std::string> order;
  std::vector<Section> before;
  order.reserve(sections_.size());
  for (const Section& section : sections_) {
    order.push_back(section.folded);
    if (touched.count(section.folded)) before.push_back(section);
  }
  bool changed = false;
  for (const SettingsChange& change : changes) {
    switch (change.kind) {
      case SettingsChange::Kind::kWrite:
        changed |= Write(change.section, change.key, change.value);
        break;
      case SettingsChange::Kind::kDeleteSection:
        changed |= DeleteSection(change.section);
        break;
    }
  }
  if (!changed || sections_.size() != order.size()) return changed;
  // "Delete then write back the same rows" ends where it started.
  std::size_t next = 0;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].folded != order[i]) return true;
    if (!touched.count(order[i])) continue;
    const Section& old = before[next++];
    if (old.name != sections_[i].name || old.entries != sections_[i].entries) return true;
  }
  return false;
}

namespace {

// The keys of one section's rows, so that repeated keys merge in linear time:
// open addressing over row numbers (plus one; 0 is a free slot), four bytes a
// slot, since a section may hold millions of rows.
class KeyIndex {
 public:
  // Appends the row, or gives its value to the earlier row of the same key.
  // Every row of `rows` must have gone through this index.
  void Add(FavoritesTable& rows, std::string key, std::string value) {
    if ((rows.size() + 1) * 2 > slots_.size()) Grow(rows);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      std::uint32_t& slot = slots_[i];
      if (slot == 0) {
        rows.push_back({std::move(key), std::move(value)});
        slot = static_cast<std::uint32_t>(rows.size());
        return;
      }
      if (rows[slot - 1].key == key) {
        rows[slot - 1].value = std::move(value);
        return;
      }
    }
  }

 private:
  static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  void Grow(const FavoritesTable& rows) {
    std::size_t size = 16;
    while (size < (rows.size() + 1) * 2) size *= 2;
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::size_t i = Hash(rows[r].key) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = static_cast<std::uint32_t>(r + 1);
    }
  }

  std::vector<std::uint32_t> slots_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(start));
  out += '"';
}

}  // namespace

// JSON text and a place in it, with readers of its tokens that move past
// what they read. Not in the anonymous namespace: given internal linkage,
// GCC inlines its readers into each caller, and a large file reads about
// 8 % slower.
class JsonCursor {
 protected:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }
  bool Next(char c) {
    SkipBlanks();
    if (AtEnd() || Peek() != c) return false;
    ++pos_;
    return true;
  }
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  void SkipLine() {
    const std::size_t newline = text_.find('\n', pos_);
    pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
  }
  // At '"'. Appends the text to *out (when given and valid); `valid` turns
  // false for bytes that are not UTF-8 or an unpaired surrogate, which leave
  // the syntax intact. false on a syntax fault.
  bool ReadString(std::string* out, bool& valid) {
    valid = true;
    ++pos_;
    const std::size_t n = text_.size();
    for (;;) {
      const std::size_t start = pos_;
      while (pos_ < n) {
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      // Runs end at ASCII only, so a run that splits a character is invalid anyway.
      const std::string_view run = text_.substr(start, pos_ - start);
      if (valid && !IsValidUtf8(run)) valid = false;
      if (out && valid) out->append(run);
      if (pos_ >= n) return false;
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') return false;  // a raw control character
      if (pos_ >= n) return false;
      const char e = text_[pos_++];
      char plain = 0;
      switch (e) {
        case '"': case '\\': case '/': plain = e; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          std::uint32_t code;
          if (!ReadHex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low;
            const std::size_t mark = pos_;
            if (pos_ + 1 < n && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
              pos_ += 2;
              if (!ReadHex4(low)) return false;
              if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
              } else {
                pos_ = mark;  // that escape stands on its own
                valid = false;
              }
            } else {
              valid = false;
            }
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            valid = false;
          }
          if (out && valid) AppendUtf8(*out, code);
          continue;
        }
        default:
          return false;
      }
      if (out && valid) *out += plain;
    }
  }
  bool ReadHex4(std::uint32_t& code) {
    if (text_.size() - pos_ < 4) return false;
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[pos_++];
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool ReadDigits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  bool ReadNumber() {
    if (text_[pos_] == '-') ++pos_;
    if (AtEnd()) return false;
    if (Peek() == '0') {
      ++pos_;
    } else if (!ReadDigits()) {
      return false;
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      if (!ReadDigits()) return false;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (!ReadDigits()) return false;
    }
    return true;
  }
  // Any JSON value, without recursion (nesting costs a byte a level).
  // Appends its compact text to *compact when given. `valid` as for
  // ReadString. false on a syntax fault.
  bool SkipValue(std::string* compact, bool& valid) {
    valid = true;
    std::vector<char> closers;
    enum { kValue, kKey, kAfter } state = kValue;
    auto copy = [&](std::size_t from) {
      if (compact) compact->append(text_.substr(from, pos_ - from));
    };
    for (;;) {
      if (state == kAfter && closers.empty()) return true;
      SkipBlanks();
      if (AtEnd()) return false;
      const std::size_t start = pos_;
      const char c = Peek();
      if (state == kAfter) {
        if (c == ',') {
          state = closers.back() == '}' ? kKey : kValue;
        } else if (c == closers.back()) {
          closers.pop_back();
        } else {
          return false;
        }
        ++pos_;
        copy(start);
        continue;
      }
      if (state == kKey) {
        bool ok;
        if (c != '"' || !ReadString(nullptr, ok)) return false;
        valid &= ok;
        copy(start);
        if (!Next(':')) return false;
        if (compact) *compact += ':';
        state = kValue;
        continue;
      }
      if (c == '{' || c == '[') {
        ++pos_;
        copy(start);
        const char closer = c == '{' ? '}' : ']';
        if (Next(closer)) {
          if (compact) *compact += closer;
          state = kAfter;
        } else {
          closers.push_back(closer);
          state = c == '{' ? kKey : kValue;
        }
        continue;
      }
      if (c == '"') {
        bool ok;
        if (!ReadString(nullptr, ok)) return false;
        valid &= ok;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!ReadNumber()) return false;
      } else {
        bool matched = false;
        for (std::string_view word : {"true", "false", "null"}) {
          if (text_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            matched = true;
            break;
          }
        }
        if (!matched) return false;
      }
      copy(start);
      state = kAfter;
    }
  }
  // Member name and ':'; false on a syntax fault.
  bool ReadMemberName(std::string& name, bool& valid) {
    SkipBlanks();
    if (AtEnd() || Peek() != '"' || !ReadString(&name, valid)) return false;
    if (!Next(':')) return false;
    SkipBlanks();
    return !AtEnd();
  }

  // Moves to the first character of the line it is on when only blanks
  // precede it there, else of the next line that is not blank (and never
  // back to where it went last). false at the end of the text.
  bool ResyncLine() {
    std::size_t back = std::min(pos_, text_.size());
    while (back > 0 && (text_[back - 1] == ' ' || text_[back - 1] == '\t' || text_[back - 1] == '\r')) --back;
    const bool line_start = back == 0 || text_[back - 1] == '\n';
    if (!line_start || (resynced_ && pos_ <= last_resync_)) SkipLine();
    SkipBlanks();
    if (AtEnd()) return false;
    resynced_ = true;
    last_resync_ = pos_;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;

 private:
  bool resynced_ = false;
  std::size_t last_resync_ = 0;
};

// Room for as many rows as there are '[' left in the text: a bound that
// spares a section of millions of rows the copies (and the doubled memory)
// of growing. Pages reserved but never written cost no memory.
class RowReservation {
 public:
  void Reserve(FavoritesTable& rows, std::string_view text, std::size_t pos) {
    if (!counted_) {
      brackets_left_ = static_cast<std::size_t>(std::count(text.begin(), text.end(), '['));
      counted_ = true;
    }
    if (pos > counted_to_) {
      brackets_left_ -= static_cast<std::size_t>(
          std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to_),
                     text.begin() + static_cast<std::ptrdiff_t>(pos), '['));
      counted_to_ = pos;
    }
    rows.reserve(brackets_left_);
  }

 private:
  bool counted_ = false;
  std::size_t counted_to_ = 0;
  std::size_t brackets_left_ = 0;
};

// The settings file format read leniently; see SalvageSettingsFile. Every
// step moves forward through the text, and a fault makes reading go on at a
// later line, so the whole read is one pass.
class SettingsFileReader : private JsonCursor {
 public:
  SettingsFileReader(std::string_view text, std::optional<std::string> only)
      : JsonCursor(text), only_(std::move(only)) {}

  SalvagedSettings Run() {
    ReadRoot();
    if (unsupported_) {
      result_.document = SettingsDocument{};
      result_.damaged = true;
    }
    return std::move(result_);
  }

 private:
  // How reading a part ended: closed as it should, stopped at the first
  // character of a line that starts a section, at the end of the text, or at
  // a fault (pos_ on or near it).
  enum class End { kClosed, kAtSection, kEof, kBroken };

  void Fault() { result_.damaged = true; }
  // After a fault: on at the start of a line (see ResyncLine).
  bool Resync() {
    Fault();
    return ResyncLine();
  }

  // Skips whole lines up to one that starts a section.
  End SkipToSection() {
    for (;;) {
      SkipLine();
      SkipBlanks();
      if (AtEnd()) return End::kEof;
      if (Peek() == '{') return End::kAtSection;
    }
  }

  void ReadRoot() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // editors' byte order mark
    SkipBlanks();
    bool in_members = !AtEnd() && Peek() == '{';
    if (in_members) {
      ++pos_;
      if (Next('}')) return Tail();
    } else if (!Recover()) {
      return;
    }
    for (;;) {
      if (!in_members) {
        // The head of the file is lost: go on with the sections, which
        // start lines of their own.
        if (ReadSections(true) != End::kClosed) return;
        if (Next('}')) return Tail();
        if (!Next(',')) return Fault();
        in_members = true;
      }
      if (!ReadMember()) {
        if (!Recover()) return;
        in_members = false;
        continue;
      }
      if (sections_ended_) return;
      if (Next(',')) continue;
      if (Next('}')) return Tail();
      if (!Recover()) return;
      in_members = false;
    }
  }

  // One top-level member; false on a syntax fault.
  bool ReadMember() {
    std::string name;
    bool name_valid, valid;
    if (!ReadMemberName(name, name_valid)) return false;
    if (name == "format") {
      std::string token;
      if (!SkipValue(&token, valid)) return false;
      if (seen_.format) Fault();
      seen_.format = true;
      if (!token.empty() && (token[0] == '-' || (token[0] >= '0' && token[0] <= '9'))) {
        // Another version's file means other things: read nothing of it.
        if (token != std::to_string(kSettingsFileFormat)) unsupported_ = true;
      } else {
        Fault();
      }
      return true;
    }
    if (name == "application") {
      const bool text = Peek() == '"';
      if (!SkipValue(nullptr, valid)) return false;
      if (seen_.application || !text || !valid) Fault();
      seen_.application = true;
      return true;
    }
    if (name == "sections" && Peek() == '[') {
      if (seen_.sections) Fault();
      seen_.sections = true;
      ++pos_;
      // Faults inside are handled there; only the end of the text ends it early.
      sections_ended_ = ReadSections(false) != End::kClosed;
      return true;
    }
    std::string json;
    if (!SkipValue(only_ ? nullptr : &json, valid)) return false;
    if (name == "sections" || !name_valid || !valid) {
      Fault();
      return true;
    }
    if (only_) return true;
    auto& extras = result_.document.extras_;
    const bool repeated = std::any_of(extras.begin(), extras.end(),
                                      [&](const SettingsDocument::Extra& e) { return e.key == name; });
    if (repeated) {
      Fault();
    } else {
      extras.push_back({std::move(name), std::move(json)});
    }
    return true;
  }

  // A fault outside the sections: true when reading can go on with the
  // sections at the start of a later line, false at the end of the text.
  bool Recover() {
    for (;;) {
      if (!Resync()) return false;
      if (Peek() == '{') return true;
      SkipLine();
    }
  }

  void Tail() {
    SkipBlanks();
    if (!AtEnd() || !seen_.format || !seen_.application || !seen_.sections) Fault();
  }

  // After "sections": [ ... or, resumed, at the '{' of a section after a fault.
  End ReadSections(bool resumed) {
    if (!resumed && Next(']')) return End::kClosed;
    for (;;) {
      SkipBlanks();
      End end = AtEnd() ? End::kEof : Peek() == '{' ? ReadSection() : SkipWrongValue();
      if (end == End::kClosed) {
        if (Next(',')) continue;
        if (Next(']')) return End::kClosed;
        end = End::kBroken;
      }
      if (end == End::kEof) {
        Fault();
        return End::kEof;
      }
      if (end == End::kAtSection) continue;
      for (;;) {
        if (!Resync()) return End::kEof;
        if (Peek() == '{') break;
        // A line of "]" closes the list only at the very end; elsewhere it
        // closes the entries of a section whose head was lost.
        if (Peek() == ']') {
          const std::size_t after = pos_ + 1;
          pos_ = after;
          if (Next('}')) {
            SkipBlanks();
            if (AtEnd()) {
              pos_ = after;
              return End::kClosed;
            }
          }
          pos_ = after - 1;
        }
        SkipLine();
      }
    }
  }

  // A value of the wrong type where a section or an entry belongs: left out,
  // and reading goes on after it when its syntax is intact.
  End SkipWrongValue() {
    Fault();
    bool valid;
    return SkipValue(nullptr, valid) ? End::kClosed : End::kBroken;
  }

  // At the '{' of a section.
  End ReadSection() {
    ++pos_;
    std::optional<std::string> name, folded;
    FavoritesTable rows;
    KeyIndex keys;
    bool have_entries = false, bad = false;
    // Keeps what was read, whichever way the section ends.
    auto finish = [&](End end) {
      if (end != End::kClosed || bad || !name || !have_entries) Fault();
      if (name && have_entries) Keep(std::move(*name), std::move(*folded), std::move(rows));
      return end;
    };
    if (Next('}')) return finish(End::kClosed);
    for (;;) {
      std::string member;
      bool member_valid;
      if (!ReadMemberName(member, member_valid)) return finish(End::kBroken);
      bool ok = true;
      if (member == "name" && !name && Peek() == '"') {
        std::string text;
        bool valid;
        ok = ReadString(&text, valid);
        if (ok && valid) {
          folded = FoldSettingsName(text);
          if (folded) name = std::move(text);
        }
        if (!name) bad = true;
      } else if (member == "entries" && !have_entries && Peek() == '[') {
        have_entries = true;
        ++pos_;
        // A read of one section builds no other; a name seen only after the
        // entries is not known yet, so they are kept until it is.
        const bool wanted = !only_ || !folded || *folded == *only_;
        if (wanted && !only_) reservation_.Reserve(rows, text_, pos_);
        const End end = ReadEntries(wanted ? &rows : nullptr, keys);
        // A reservation far beyond what was read goes back (small sections).
        if (rows.capacity() > 2 * rows.size() + 16) rows.shrink_to_fit();
        if (end != End::kClosed) return finish(end);
      } else {
        bool valid;
        ok = SkipValue(nullptr, valid);
        bad = true;
      }
      if (!ok) return finish(End::kBroken);
      if (Next(',')) continue;
      if (Next('}')) return finish(End::kClosed);
      return finish(End::kBroken);
    }
  }

  // After the '[' of a section's entries.
  End ReadEntries(FavoritesTable* rows, KeyIndex& keys) {
    if (Next(']')) return End::kClosed;
    for (;;) {
      SkipBlanks();
      const bool read = AtEnd()                ? false
                        : Peek() == '['        ? ReadEntry(rows, keys)
                                               : SkipWrongValue() == End::kClosed;
      if (read) {
        if (Next(',')) continue;
        if (Next(']')) return End::kClosed;
      }
      for (;;) {
        if (!Resync()) return End::kEof;
        const char c = Peek();
        if (c == '[') break;
        if (c == ']') {
          ++pos_;
          return End::kClosed;
        }
        if (c == '{') return End::kAtSection;
        // A member or the end of a section: the entries' own end was lost.
        if (c == '"' || c == '}') return SkipToSection();
        SkipLine();  // the rest of a broken line
      }
    }
  }

  // At the '[' of an entry. An entry of the wrong shape is left out; false
  // on a syntax fault.
  bool ReadEntry(FavoritesTable* rows, KeyIndex& keys) {
    ++pos_;
    std::string key, value;
    int count = 0;
    bool good = true;
    if (Next(']')) {
      Fault();
      return true;
    }
    for (;;) {
      SkipBlanks();
      if (AtEnd()) return false;
      bool valid;
      if (Peek() == '"') {
        std::string* into = !rows ? nullptr : count == 0 ? &key : count == 1 ? &value : nullptr;
        if (!ReadString(into, valid)) return false;
      } else {
        if (!SkipValue(nullptr, valid)) return false;
        valid = false;
      }
      good &= valid;
      ++count;
      if (Next(',')) continue;
      if (Next(']')) break;
      return false;
    }
    if (!good || count != 2) {
      Fault();
      return true;
    }
    if (rows) keys.Add(*rows, std::move(key), std::move(value));
    return true;
  }

  void Keep(std::string name, std::string folded, FavoritesTable rows) {
    if (only_ && folded != *only_) return;
    auto& sections = result_.document.sections_;
    auto [slot, fresh] = section_index_.try_emplace(folded, sections.size());
    if (fresh) {
      sections.push_back({std::move(name), std::move(folded), std::move(rows)});
      merge_keys_.emplace_back();
      return;
    }
    // The same section again: its rows merge into the first one's.
    FavoritesTable& target = sections[slot->second].entries;
    auto& keys = merge_keys_[slot->second];
    if (!keys) keys = std::make_unique<KeyIndex>();
    for (SettingsRow& row : rows) keys->Add(target, std::move(row.key), std::move(row.value));
  }

  RowReservation reservation_;
  std::optional<std::string> only_;
  // The top-level members read so far.
  struct {
    bool format = false, application = false, sections = false;
  } seen_;
  bool sections_ended_ = false;  // the text ended inside the sections
  bool unsupported_ = false;
  SalvagedSettings result_;
  std::unordered_map<std::string, std::size_t> section_index_;
  // Built only for a section that occurs more than once.
  std::vector<std::unique_ptr<KeyIndex>> merge_keys_;
};

SalvagedSettings SalvageSettingsFile(std::string_view text) {
  return SettingsFileReader(text, std::nullopt).Run();
}

SalvagedSettings SalvageSettingsSection(std::string_view text, std::string_view section) {
  auto folded = FoldSettingsName(section);
  // No name that is not UTF-8 is ever stored; the rest of the text is still checked.
  return SettingsFileReader(text, folded ? std::move(*folded) : std::string("\xff")).Run();
}

std::optional<SettingsDocument> ParseSettingsFile(std::string_view text) {
  SalvagedSettings salvaged = SalvageSettingsFile(text);
  if (salvaged.damaged) return std::nullopt;
  return std::move(salvaged.document);
}

std::string SerializeSettingsFile(const SettingsDocument& document, std::string_view application) {
  // Compact, one entry a line: small, and still readable in a diff.
  std::size_t size = 64 + application.size();
  for (const auto& extra : document.extras()) size += extra.key.size() + extra.json.size() + 4;
  for (const auto& section : document.sections()) {
    size += section.name.size() + 24;
    for (const SettingsRow& row : section.entries) size += row.key.size() + row.value.size() + 8;
  }
  std::string out;
  out.reserve(size + size / 8);
  out += "{\"format\":" + std::to_string(kSettingsFileFormat) + ",\"application\":";
  AppendQuoted(out, application);
  for (const auto& extra : document.extras()) {
    out += ',';
    AppendQuoted(out, extra.key);
    out += ':';
    out += extra.json;
  }
  out += ",\"sections\":[";
  const auto& sections = document.sections();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    out += i == 0 ? "\n{\"name\":" : ",\n{\"name\":";
    AppendQuoted(out, sections[i].name);
    out += ",\"entries\":[";
    const FavoritesTable& rows = sections[i].entries;
    for (std::size_t j = 0; j < rows.size(); ++j) {
      out += j == 0 ? "\n[" : ",\n[";
      AppendQuoted(out, rows[j].key);
      out += ',';
      AppendQuoted(out, rows[j].value);
      out += ']';
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

}  // namespace vellor
