/*
 * Creates a throwaway certificate authority and a server certificate with the openssl tool, then
 * answers HTTPS requests with one fixed page through a GIO threaded socket service. OnRun receives
 * each connection on a pool thread, counts it in serving_ and calls Serve for the handshake, the
 * request head and the reply. The destructor relies on that count: it cancels the running work and
 * waits for zero before it releases what those threads use.
 */
#include "TlsServer.h"

#include <stdexcept>

namespace vellor::test {
namespace {

// Runs a command to its end and throws with its error output unless it exits with 0. GLib splits
// the line by shell quoting rules but starts no shell, so quotes work while pipes and variables do
// not.
void Run(const std::string& command) {
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = -1;
  const bool ran = g_spawn_command_line_sync(command.c_str(), &out, &err, &status, nullptr);
  std::string said = err ? err : "";
  g_free(out);
  g_free(err);
  if (!ran || status != 0) throw std::runtime_error("openssl failed: " + said);
}

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& folder, std::string page_html)
    : page_(std::move(page_html)) {
  const std::string ca = folder / "ca.pem", ca_key = folder / "ca.key";
  const std::string cert = folder / "cert.pem", key = folder / "cert.key",
                    request = folder / "cert.csr";
  // With -nodes the keys are written unencrypted, so no step stops to ask for a passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  Run("openssl req -x509" + ec + "-days 30 -subj '/O=Vellor/CN=Vellor Test CA' -keyout " + ca_key +
      " -out " + ca);
  // Clients compare an IP address in the URL with the subjectAltName entries, so the address has
  // to be there as well as in the CN.
  Run("openssl req" + ec + "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + request);
  // Without -copy_extensions, signing would drop the request's subjectAltName, and the certificate
  // would no longer match 127.0.0.1.
  Run("openssl x509 -req -in " + request + " -CA " + ca + " -CAkey " + ca_key +
      " -CAcreateserial -days 30 -copy_extensions copy -out " + cert);
  GError* error = nullptr;
  certificate_ = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &error);
  if (!certificate_) {
    std::string what = error ? error->message : "certificate not readable";
    g_clear_error(&error);
    throw std::runtime_error(what);
  }
  service_ = g_threaded_socket_service_new(8);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the kernel choose; the address handed back in bound carries the real number.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(address);
  g_object_unref(loopback);
  g_signal_connect(service_, "run", G_CALLBACK(&TlsServer::OnRun), this);
  g_socket_service_start(service_);
}

TlsServer::~TlsServer() {
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  {
    // The service's threads do not end with it: wait for them, or they
    // would read this object after it has gone.
    std::unique_lock<std::mutex> hold(serving_mutex_);
    closing_ = true;
    // Cancelled before the wait, as a client that sends nothing would otherwise keep its thread in
    // a read. The wait lets go of the mutex, so OnRun can take it to count down.
    g_cancellable_cancel(ending_);
    served_.wait(hold, [this] { return serving_ == 0; });
  }
  g_signal_handlers_disconnect_by_data(service_, this);
  g_object_unref(service_);
  g_object_unref(certificate_);
  g_object_unref(ending_);
}

std::string TlsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

gboolean TlsServer::OnRun(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                          gpointer data) {
  auto* self = static_cast<TlsServer*>(data);
  {
    std::lock_guard<std::mutex> hold(self->serving_mutex_);
    // TRUE tells the service that the connection has been dealt with.
    if (self->closing_) return TRUE;
    ++self->serving_;
  }
  self->Serve(connection);
  std::lock_guard<std::mutex> hold(self->serving_mutex_);
  --self->serving_;
  // Notified with the lock held, so the destructor cannot leave its wait and destroy served_
  // during this call.
  self->served_.notify_all();
  return TRUE;
}

void TlsServer::Serve(GSocketConnection* connection) {
  ++connections_;
  GIOStream* tls =
      g_tls_server_connection_new(G_IO_STREAM(connection), certificate_, nullptr);
  if (!tls) return;
  if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), ending_, nullptr)) {
    // The request's head, up to its blank line; its body (if any) is not read.
    GInputStream* in = g_io_stream_get_input_stream(tls);
    std::string head;
    char byte = 0;
    // Reads single bytes to stop right after the blank line. The size limit, the end of the
    // stream, an error or a cancel ends the loop too.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           g_input_stream_read(in, &byte, 1, ending_, nullptr) == 1)
      head += byte;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                              "Content-Length: " + std::to_string(page_.size()) +
                              "\r\nConnection: close\r\n\r\n" + page_;
    gsize written = 0;
    // Counts the answer only when every byte was written.
    if (g_output_stream_write_all(g_io_stream_get_output_stream(tls), reply.data(), reply.size(),
                                  &written, ending_, nullptr))
      ++answered_;
    g_io_stream_close(tls, nullptr, nullptr);
  }
  g_object_unref(tls);
}

}  // namespace vellor::test
