#pragma once

#include <optional>
#include <string>

namespace vellor {

// Whether the program may run with these ids. Run by root (real or
// effective uid 0) the engine's web processes keep root's capabilities in
// the host's user namespace, so the program refuses unless VELLOR_ALLOW_ROOT
// is "1" (containers and CI that only have root).
enum class RootDecision { kNotRoot, kRefuse, kAllowed };
RootDecision DecideRoot(unsigned uid, unsigned euid, const std::optional<std::string>& allow);

// What a refused start says on stderr, in both languages.
inline constexpr char kRootRefused[] =
    "Vellor+: 管理者 (root) 権限では起動しません。ページを表示するプロセスが root の権限を"
    "持ってしまうためです。一般ユーザーで起動してください (コンテナーや CI では "
    "VELLOR_ALLOW_ROOT=1 で起動できます)。\n"
    "Vellor+: refusing to run as root: the processes that show pages would keep root's "
    "powers. Run it as an ordinary user (in containers and CI, VELLOR_ALLOW_ROOT=1 lets it "
    "start).";

// The bar an allowed root run shows for as long as the window is open.
inline constexpr char kRunningAsRoot[] =
    "管理者 (root) 権限で実行中です。ページは強い権限を持つプロセスで動いています。";

}  // namespace vellor
