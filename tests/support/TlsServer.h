#pragma once

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

namespace vellor::test {

// An HTTPS server on 127.0.0.1 that answers every request with one page,
// with a certificate made for the test: "CN=127.0.0.1" issued by its own
// authority "CN=Vellor Test CA, O=Vellor", valid for 30 days. Nothing trusts
// it unless the test says so (Certificate() is the one to allow). Each
// connection is served on a thread of the service's own; the server ends
// only once none of them runs any more.
class TlsServer {
 public:
  // Makes the authority and the certificate with openssl in `folder`.
  TlsServer(const std::filesystem::path& folder, std::string page_html);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // "https://127.0.0.1:<port><path>"
  std::string Url(const std::string& path = "/") const;
  GTlsCertificate* Certificate() const { return certificate_; }
  // Requests answered in full.
  int Answered() const { return answered_; }
  // Connections accepted, whether or not their handshake succeeded.
  int Connections() const { return connections_; }

 private:
  static gboolean OnRun(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                        gpointer data);
  void Serve(GSocketConnection* connection);

  GTlsCertificate* certificate_ = nullptr;
  GSocketService* service_ = nullptr;
  guint16 port_ = 0;
  std::string page_;
  std::atomic<int> answered_{0};
  std::atomic<int> connections_{0};
  // Ends the reads and writes of connections still served at the end (the
  // engine may keep one open without a request).
  GCancellable* ending_ = g_cancellable_new();
  std::mutex serving_mutex_;
  std::condition_variable served_;
  int serving_ = 0;
  bool closing_ = false;
};

}  // namespace vellor::test
