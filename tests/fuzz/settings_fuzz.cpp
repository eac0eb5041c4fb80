// libFuzzer target: any bytes as the text of a settings file. Beyond not
// crashing (the sanitizers watch memory and undefined behaviour), whatever
// is salvaged must write out as an undamaged file that reads back to the same
// document, must not hold two sections of one folded name or a key twice in a
// section, and a read of one section must agree with the whole read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "settings/SettingsFile.h"

namespace {

bool SameDocument(const vellor::SettingsDocument& a, const vellor::SettingsDocument& b) {
  if (a.sections().size() != b.sections().size()) return false;
  for (std::size_t i = 0; i < a.sections().size(); ++i) {
    const auto& x = a.sections()[i];
    const auto& y = b.sections()[i];
    if (x.name != y.name || x.folded != y.folded || x.entries != y.entries) return false;
  }
  return a.extras() == b.extras();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vellor::SalvagedSettings salvaged = vellor::SalvageSettingsFile(text);
  const vellor::SettingsDocument* document = &salvaged.document;
  if (vellor::ParseSettingsFile(text).has_value() == salvaged.damaged) std::abort();
  const vellor::SalvagedSettings one = vellor::SalvageSettingsSection(text, "vellorplus");
  if (one.damaged != salvaged.damaged || one.document.sections().size() > 1) std::abort();
  const auto* whole = document->FindSection("vellorplus");
  if (one.document.sections().empty() ? whole != nullptr
                                      : !whole || whole->entries != one.document.sections()[0].entries) {
    std::abort();
  }

  std::set<std::string> folded;
  for (const auto& section : document->sections()) {
    if (!folded.insert(section.folded).second) std::abort();
    if (document->FindSection(section.name) != &section) std::abort();
    std::set<std::string> keys;
    for (const auto& row : section.entries) {
      if (!keys.insert(row.key).second) std::abort();
      if (!vellor::IsValidUtf8(row.key) || !vellor::IsValidUtf8(row.value)) std::abort();
    }
  }

  const std::string written = vellor::SerializeSettingsFile(*document, "quillfern");
  const auto reread = vellor::ParseSettingsFile(written);
  if (!reread || !SameDocument(*document, *reread)) std::abort();
  if (vellor::SerializeSettingsFile(*reread, "quillfern") != written) std::abort();
  return 0;
}
