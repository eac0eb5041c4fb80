#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellor {

// The engine keeps cookies under a site's name ("example.com"); a host
// ("www.example.com", "example.com:8080") is that site's when it is the
// name or a name below it. Case does not matter; a port is left out.
bool SiteCoversHost(std::string_view site, std::string_view host);

// Whether any of the hosts is the site's.
bool SiteCoversAny(std::string_view site, const std::vector<std::string>& hosts);

}  // namespace vellor
