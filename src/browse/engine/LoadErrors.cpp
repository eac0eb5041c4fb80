/*
 * Sorts a failed load's GError into one of the program's NetworkProblem kinds, testing the domain
 * before the code because a code number has meaning only within its own domain; a null error or a
 * domain not handled here gives kUnknown.
 */
#include "browse/engine/LoadErrors.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace vellor {

NetworkProblem ProblemOf(const GError* error) {
  if (!error) return NetworkProblem::kUnknown;
  // Any resolver failure but a temporary one counts as a host that does not exist.
  if (error->domain == G_RESOLVER_ERROR)
    return error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE
               ? NetworkProblem::kResolverUnavailable
               : NetworkProblem::kHostNotFound;
  if (error->domain == G_TLS_ERROR) {
    switch (error->code) {
      case G_TLS_ERROR_NOT_TLS: return NetworkProblem::kTlsNotTls;
      case G_TLS_ERROR_BAD_CERTIFICATE: return NetworkProblem::kTlsBadCertificate;
      // Other TLS codes, such as G_TLS_ERROR_HANDSHAKE, end here, so a TLS error never comes back
      // as kUnknown.
      default: return NetworkProblem::kTlsHandshake;
    }
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return NetworkProblem::kConnectionRefused;
      // ECONNRESET and EPIPE (G_IO_ERROR_BROKEN_PIPE is the same code).
      case G_IO_ERROR_CONNECTION_CLOSED: return NetworkProblem::kConnectionReset;
      // The network layer's "connection terminated unexpectedly".
      case G_IO_ERROR_PARTIAL_INPUT: return NetworkProblem::kConnectionClosed;
      case G_IO_ERROR_TIMED_OUT: return NetworkProblem::kTimedOut;
      case G_IO_ERROR_NETWORK_UNREACHABLE: return NetworkProblem::kNetworkUnreachable;
      case G_IO_ERROR_HOST_UNREACHABLE: return NetworkProblem::kHostUnreachable;
      case G_IO_ERROR_NOT_FOUND: return NetworkProblem::kFileNotFound;
      case G_IO_ERROR_PERMISSION_DENIED: return NetworkProblem::kPermissionDenied;
      default: return NetworkProblem::kUnknown;
    }
  }
  // WebKit's domain counts for this one code only, a GResource error whatever its code.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) ||
      error->domain == G_RESOURCE_ERROR)
    return NetworkProblem::kFileNotFound;
  return NetworkProblem::kUnknown;
}

}  // namespace vellor
