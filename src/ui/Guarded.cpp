/*
 * Names a caught exception by type and message, and prints a kind the first time it occurs. The
 * kinds already said sit in a static set that callers on different threads share under a mutex.
 */
#include "ui/Guarded.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <typeinfo>

namespace vellor {
namespace {

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : type.name();
}

}  // namespace

std::string FailureKind(std::exception_ptr failure) {
  if (!failure) return "";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return TypeName(typeid(e)) + ": " + e.what();
  } catch (...) {
    // A thrown value such as an int has no what(), but the runtime still knows its type.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? TypeName(*type) : "unknown";
  }
}

void ReportDropped(std::exception_ptr failure) noexcept {
  try {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::string kind = FailureKind(failure);
    std::lock_guard lock(mutex);
    if (!said.insert(kind).second) return;
    std::cerr << "Vellor+: 失敗した処理を飛ばして続けます: " << kind << '\n';
  } catch (...) {
    // Out of memory while reporting: the step is dropped all the same.
  }
}

}  // namespace vellor
