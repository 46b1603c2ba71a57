// The update check against local servers: a TLS one whose certificate the test
// trusts, and a plain one to be redirected to.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/gobject_ptr.hpp"
#include "shell/update_checker.hpp"
#include "shell/update_manifest.hpp"
#include "support/temp_folder.hpp"

namespace zun {
namespace {

using namespace std::chrono_literals;

// The notes are pasted between JSON quotes unescaped, so they must hold no quote or backslash. The
// platform key comes from update_target(), which makes the entry match whatever build runs the
// test, and 9.9.9 is newer than the 1.0.0 that run_check gives as the current version.
std::string manifest(const std::string& notes = "Исправления") {
  return R"({"version":"9.9.9","notes":")" + notes + R"(","pub_date":"2026-12-01T00:00:00Z","platforms":{")" +
         std::string(update_target()) + R"(":{"url":"https://example.invalid/zun.tar.gz","signature":"c2ln"}}})";
}

// Content-Length counts bytes, not letters: the eleven Cyrillic letters of the default notes add
// 22 to it.
std::string ok_response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string redirect_response(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Writes what the request for `path` is answered with; returns when done or when the peer went away.
using Answer = std::function<void(GOutputStream* out, const std::string& path, const std::atomic<bool>& stopping)>;

bool write_all(GOutputStream* out, const std::string& text) {
  return g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr) != FALSE;
}

// A one-connection-at-a-time HTTP server on 127.0.0.1, over TLS when given a certificate.
class TestServer {
 public:
  // Port 0 lets the kernel pick a free port, which is read back for url(). The socket listens
  // before the constructor returns, so a client that connects before serve() accepts waits in the
  // queue instead of being refused. The certificate is borrowed, without a reference of its own,
  // and must outlive the server.
  TestServer(GTlsCertificate* certificate, Answer answer) : certificate_(certificate), answer_(std::move(answer)) {
    listener_.reset(g_socket_listener_new());
    GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
    GSocketAddress* bound = nullptr;
    if (!g_socket_listener_add_address(listener_.get(), address.get(), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                       nullptr, &bound, nullptr)) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    cancellable_.reset(g_cancellable_new());
    thread_ = std::thread([this] { serve(); });
  }

  // The flag goes up before the cancel, so a thread woken from accept, handshake or read finds it
  // set. The flag also ends an answer that polls it. Joining here means no answer runs after the
  // server is gone, so answers may capture locals declared before it by reference.
  ~TestServer() {
    stopping_ = true;
    g_cancellable_cancel(cancellable_.get());
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return std::string(certificate_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    while (!stopping_) {
      GObjectPtr<GSocketConnection> connection(
          g_socket_listener_accept(listener_.get(), nullptr, cancellable_.get(), nullptr));
      if (!connection) return;
      // A second reference to the connection, so that `stream` owns what it holds in both cases:
      // the plain connection here, or the TLS wrapper that replaces it below.
      GObjectPtr<GIOStream> stream(G_IO_STREAM(g_object_ref(connection.get())));
      if (certificate_) {
        stream.reset(g_tls_server_connection_new(G_IO_STREAM(connection.get()), certificate_, nullptr));
        // A client that refuses the certificate ends the handshake; that is its answer.
        if (!stream || !g_tls_connection_handshake(G_TLS_CONNECTION(stream.get()), cancellable_.get(), nullptr)) continue;
      }
      const std::string path = read_request_path(g_io_stream_get_input_stream(stream.get()));
      if (!path.empty()) answer_(g_io_stream_get_output_stream(stream.get()), path, stopping_);
      g_io_stream_close(stream.get(), nullptr, nullptr);
    }
  }

  // Reads up to the blank line that ends the headers and returns the word between the first two
  // blanks: "GET /latest.json HTTP/1.1" gives "/latest.json". The result is empty when the peer
  // closes early, the read is cancelled or the two blanks are not there, and serve() then sends
  // nothing.
  std::string read_request_path(GInputStream* in) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const gssize got = g_input_stream_read(in, buffer, sizeof buffer, cancellable_.get(), nullptr);
      if (got <= 0) return {};
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const auto first = request.find(' ');
    const auto second = request.find(' ', first + 1);
    return first == std::string::npos || second == std::string::npos ? "" : request.substr(first + 1, second - first - 1);
  }

  GTlsCertificate* certificate_;
  Answer answer_;
  GObjectPtr<GSocketListener> listener_;
  GObjectPtr<GCancellable> cancellable_;
  guint16 port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A self-signed certificate for 127.0.0.1, trusted only by what these tests hand the check.
class UpdateCheck : public testing::Test {
 protected:
  // Makes one key and certificate for the whole suite. The certificate signs itself, so a database
  // holding it alone is enough to vouch for it. The servers are addressed by IP, which is why
  // subjectAltName carries an IP entry, and -nodes leaves the key without a passphrase so that it
  // loads unattended.
  static void SetUpTestSuite() {
    folder_ = new test::TempFolder();
    const std::string key = (*folder_ / "key.pem").string();
    const std::string cert = (*folder_ / "cert.pem").string();
    const gchar* argv[] = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key.c_str(), "-out", cert.c_str(), "-days", "2",
                           "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", nullptr};
    gint status = 1;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                             nullptr, nullptr,
                             nullptr, nullptr, &status, nullptr) &&
                status == 0)
        << "openssl could not make a test certificate";
    certificate_ = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), nullptr);
    trust_ = g_tls_file_database_new(cert.c_str(), nullptr);
    ASSERT_TRUE(certificate_ && trust_);
  }

  static void TearDownTestSuite() {
    g_clear_object(&certificate_);
    g_clear_object(&trust_);
    delete folder_;
  }

  static UpdateCheckLimits trusting(UpdateCheckLimits limits = {}) {
    limits.tls_database = trust_;
    return limits;
  }

  // Runs one check on this thread's main loop; nullopt when it has not answered in a generous while.
  static std::optional<CommandOutcome> run_check(const std::string& url, const UpdateCheckLimits& limits) {
    // Shared with the callback, so that an answer arriving after the wait was given up still has
    // somewhere to be written.
    auto outcome = std::make_shared<std::optional<CommandOutcome>>();
    check_for_update(url, "1.0.0", [outcome](CommandOutcome answer) { *outcome = std::move(answer); }, limits);
    // The loop below blocks until some source is ready; waking every 50 ms lets it look at the
    // clock even when the check stays silent.
    const guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!*outcome && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return *outcome;
  }

  static inline test::TempFolder* folder_ = nullptr;
  static inline GTlsCertificate* certificate_ = nullptr;
  static inline GTlsDatabase* trust_ = nullptr;
};

// Folds the three results into one text, so a test compares a single string and a wrong success
// shows itself in the failure message. The value is cut at 200 bytes because a manifest here can
// run to 2 MiB.
std::string failure_of(const std::optional<CommandOutcome>& outcome) {
  if (!outcome) return "(no answer yet)";
  return outcome->error.value_or("(succeeded: " + outcome->value.value_or("").substr(0, 200) + ")");
}

// The redirect gives only a path, so it stays on the same https server; the second request comes
// over a new connection because the first is closed after its answer. The manifest's `notes` come
// back as `body`.
TEST_F(UpdateCheck, FollowsRedirectsWithinHttpsToTheManifest) {
  TestServer server(certificate_, [](GOutputStream* out, const std::string& path, const auto&) {
    write_all(out, path == "/latest.json" ? redirect_response("/moved/latest.json") : ok_response(manifest()));
  });
  const auto outcome = run_check(server.url("/latest.json"), trusting());
  ASSERT_TRUE(outcome && outcome->value) << failure_of(outcome);
  const Json update = parse_json(*outcome->value);
  EXPECT_EQ(update["version"], "9.9.9");
  EXPECT_EQ(update["body"], "Исправления");
}

TEST_F(UpdateCheck, RefusesARedirectToPlainHttp) {
  TestServer plain(nullptr, [](GOutputStream* out, const std::string&, const auto&) { write_all(out, ok_response(manifest())); });
  const std::string target = plain.url("/latest.json");
  TestServer secure(certificate_, [&target](GOutputStream* out, const std::string&, const auto&) {
    write_all(out, redirect_response(target));
  });
  EXPECT_EQ(failure_of(run_check(secure.url("/latest.json"), trusting())),
            "the update server redirected to an address that is not https");
}

// 4096 bytes at one each 100 ms would take about 410 seconds, so only a limit on the whole
// exchange can end it at 1 s, well inside the 20 s of run_check.
TEST_F(UpdateCheck, GivesUpOnAServerThatDripsItsAnswerAtTheDeadline) {
  TestServer server(certificate_, [](GOutputStream* out, const std::string&, const std::atomic<bool>& stopping) {
    if (!write_all(out, "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\nConnection: close\r\n\r\n")) return;
    // Never idle long enough for a per-read time-out, never done either.
    while (!stopping && write_all(out, "{")) std::this_thread::sleep_for(100ms);
  });
  UpdateCheckLimits limits;
  limits.deadline = 1s;
  EXPECT_EQ(failure_of(run_check(server.url("/latest.json"), trusting(limits))), "the update server did not answer in time");
}

TEST_F(UpdateCheck, RefusesAManifestPastTheSizeLimitWithOrWithoutADeclaredLength) {
  // A manifest that would otherwise read: only its size is wrong.
  const std::string body = manifest(std::string(2 * 1024 * 1024, 'x'));
  // With a declared length the size is known from the headers; without one it shows only as bytes
  // arrive. Both must end in the same sentence.
  for (const bool declared : {true, false}) {
    TestServer server(certificate_, [&body, declared](GOutputStream* out, const std::string&, const auto&) {
      write_all(out, declared ? ok_response(body) : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    });
    EXPECT_EQ(failure_of(run_check(server.url("/latest.json"), trusting())), "the update manifest is too large")
        << (declared ? "with Content-Length" : "closed by the server");
  }
}

TEST_F(UpdateCheck, FailuresReadAsTheCheckOwnSentencesNotTheNetworkLibrarys) {
  TestServer server(certificate_, [](GOutputStream* out, const std::string&, const auto&) { write_all(out, ok_response(manifest())); });
  // Nothing listens on a port the kernel just handed out and took back.
  std::string closed_url;
  {
    TestServer gone(certificate_, [](GOutputStream*, const std::string&, const auto&) {});
    closed_url = gone.url("/latest.json");
  }
  struct Case {
    const char* what;
    std::string url;
    UpdateCheckLimits limits;
    const char* failure;
  };
  // Only the first row leaves out the test's trust, so the good server fails on its certificate
  // alone. The third is to fail on its scheme, so nothing needs to listen on that port.
  for (const Case& row : {
           Case{"a certificate nobody vouches for", server.url("/latest.json"), UpdateCheckLimits{}, "the update server's certificate is not trusted"},
           Case{"nothing listening", closed_url, trusting(), "the update server could not be reached"},
           Case{"a plain http address", "http://127.0.0.1:9/latest.json", trusting(), "the update address must use https"},
           Case{"an address without a host", "https:///latest.json", trusting(), "invalid update address"},
       }) {
    EXPECT_EQ(failure_of(run_check(row.url, row.limits)), row.failure) << row.what;
  }
}

}  // namespace
}  // namespace zun
