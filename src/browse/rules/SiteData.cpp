/*
 * Matches hosts to the site names cookies are kept under, comparing both in lower case and the
 * host without its port.
 */
#include "browse/rules/SiteData.h"

#include <glib.h>

namespace vellor {
namespace {

std::string Lower(std::string_view text) {
  gchar* lower = g_ascii_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(lower);
  g_free(lower);
  return out;
}

// The host without its port; an IPv6 literal keeps its brackets' inside.
std::string_view WithoutPort(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const auto end = host.find(']');
    return end == std::string_view::npos ? host.substr(1) : host.substr(1, end - 1);
  }
  const auto colon = host.rfind(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

}  // namespace

bool SiteCoversHost(std::string_view site, std::string_view host) {
  // Without this an empty site would cover an empty host, or one ending in a dot.
  if (site.empty()) return false;
  const std::string s = Lower(site), h = Lower(WithoutPort(host));
  if (h == s) return true;
  return h.size() > s.size() && h.compare(h.size() - s.size(), s.size(), s) == 0 && h[h.size() - s.size() - 1] == '.';
}

bool SiteCoversAny(std::string_view site, const std::vector<std::string>& hosts) {
  for (const std::string& host : hosts)
    if (SiteCoversHost(site, host)) return true;
  return false;
}

}  // namespace vellor
