// TLS: spoken only through a context that the program attaches, trusting
// exactly the CA files added to it, with the name checked when validation is
// required.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_client.h"

namespace {

// Opens a plain TCP connection and drops it without a TLS handshake, so true means only that
// something is listening on the port.
bool accepts_connections(int port)
{
	const int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons(static_cast<uint16_t>(port));
	const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
	close(fd);
	return connected;
}

// openssl s_server with a fresh self-signed certificate, when the openssl
// command is there.
class SelfSignedServer {
public:
	// Each step that fails leaves ready_ false, and the tests then skip themselves instead of
	// failing. The certificate must exist before the fork, since the child's server reads it when
	// it starts.
	SelfSignedServer()
	{
		char pattern[] = "/tmp/uclient-tls-XXXXXX";
		if (!mkdtemp(pattern))
			return;
		dir_ = pattern;
		const std::string make_cert =
			"openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
			" -keyout " + key() + " -out " + certificate() + " -days 2 -subj /CN=127.0.0.1"
			" >/dev/null 2>&1";
		if (std::system(make_cert.c_str()) != 0)
			return;
		// Chosen before the fork, so that the child's -accept argument and the parent's probes use
		// the same port.
		port_ = closed_port();
		const std::string accept = "127.0.0.1:" + std::to_string(port_);
		pid_ = fork();
		if (pid_ == 0) {
			const int null_fd = open("/dev/null", O_RDWR);
			dup2(null_fd, STDIN_FILENO);
			dup2(null_fd, STDOUT_FILENO);
			dup2(null_fd, STDERR_FILENO);
			execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert",
			       certificate().c_str(), "-key", key().c_str(), "-www", (char *)nullptr);
			// Reached only if execlp fails. _exit leaves without running the exit handlers or
			// flushing the stdio buffers copied from the test process.
			_exit(127);
		}
		// Up to 500 probes 10 ms apart, so about 5 s at most. After a failed fork pid_ is -1 and
		// the loop does not run at all.
		for (int i = 0; pid_ > 0 && i < 500 && !ready_; i++) {
			ready_ = accepts_connections(port_);
			if (!ready_)
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	}
	~SelfSignedServer()
	{
		if (pid_ > 0) {
			// waitpid reaps the killed child so no zombie stays behind. The files go before the
			// directory, because rmdir removes only an empty one.
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
		unlink(key().c_str());
		unlink(certificate().c_str());
		rmdir(dir_.c_str());
	}
	SelfSignedServer(const SelfSignedServer &) = delete;
	SelfSignedServer &operator=(const SelfSignedServer &) = delete;

	bool ready() const { return ready_; }
	std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
	std::string url_by_name() const { return "https://localhost:" + std::to_string(port_) + "/"; }
	std::string certificate() const { return dir_ + "/cert.pem"; }

private:
	std::string key() const { return dir_ + "/key.pem"; }

	std::string dir_;
	int port_ = 0;
	pid_t pid_ = -1;
	bool ready_ = false;
};
// A context of the stand-in's TLS library, freed at the end of the scope.
struct tls_context {
	// The member initializers run before this body, so the null defaults do not overwrite what the
	// call stores in ops.
	tls_context() { ctx = uclient_new_ssl_context(&ops); }
	~tls_context()
	{
		if (ctx)
			ops->context_free(ctx);
	}
	tls_context(const tls_context &) = delete;
	tls_context &operator=(const tls_context &) = delete;

	const ustream_ssl_ops *ops = nullptr;
	ustream_ssl_ctx *ctx = nullptr;
};

// A listening socket on 127.0.0.1 that nobody answers, to see whether a
// client connected to it.
class Listener {
public:
	Listener()
	{
		// Non-blocking, so that accept in was_connected returns at once with an error when no
		// connection is waiting.
		fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof(addr);
		// Port 0 lets the kernel pick a free port, which getsockname then reads back. After listen
		// the kernel completes connections by itself and queues them, so a client's attempt is
		// recorded although nothing accepts it yet.
		EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
		EXPECT_EQ(listen(fd_, 4), 0);
		EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len), 0);
		port_ = ntohs(addr.sin_port);
	}
	~Listener() { close(fd_); }
	Listener(const Listener &) = delete;
	Listener &operator=(const Listener &) = delete;

	std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/x"; }
	// Takes one connection off the queue, so a second call reports only a further one.
	bool was_connected() const
	{
		const int accepted = accept(fd_, nullptr, nullptr);
		if (accepted < 0)
			return false;
		close(accepted);
		return true;
	}

private:
	int fd_ = -1;
	int port_ = 0;
};

TEST(UclientSslContext, CaFilesAreTakenOnlyWhenTheyHoldACertificate)
{
	tls_context tls;
	ASSERT_NE(tls.ctx, nullptr);
	char dir[] = "/tmp/uclient-ca-XXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	const std::string empty = std::string(dir) + "/empty.crt";
	const std::string pem = std::string(dir) + "/ca.crt";
	FILE *f = fopen(empty.c_str(), "w");
	fclose(f);
	f = fopen(pem.c_str(), "w");
	// The body between the markers is four characters long, and adding the file must still return
	// 0. This pins which files are taken, not whether their content can verify a server.
	fputs("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", f);
	fclose(f);

	EXPECT_NE(tls.ops->context_add_ca_crt_file(tls.ctx, (std::string(dir) + "/missing.crt").c_str()), 0);
	EXPECT_NE(tls.ops->context_add_ca_crt_file(tls.ctx, empty.c_str()), 0);
	EXPECT_EQ(tls.ops->context_add_ca_crt_file(tls.ctx, pem.c_str()), 0);
	unlink(empty.c_str());
	unlink(pem.c_str());
	rmdir(dir);
}

TEST(UclientSslContext, NoneWithoutATlsLibrary)
{
	// The variable holds for the whole process, so it is unset at the end; otherwise later tests
	// run in the same process would get no context either.
	setenv("VANTREL_HOST_UCLIENT_NO_TLS", "1", 1);
	const ustream_ssl_ops *ops = nullptr;
	EXPECT_EQ(uclient_new_ssl_context(&ops), nullptr);
	EXPECT_EQ(ops, nullptr);
	unsetenv("VANTREL_HOST_UCLIENT_NO_TLS");
}

TEST_F(UclientTest, WithoutAContextHttpsIsRefusedBeforeAnyConnection)
{
	Listener server;
	const uclient_cb cb = {};
	struct uclient *cl = uclient_new(server.url().c_str(), nullptr, &cb);
	ASSERT_NE(cl, nullptr);
	// uclient_new accepts the https URL even without a context; the refusal comes from
	// uclient_connect, and a request after it must fail too.
	EXPECT_EQ(uclient_connect(cl), UCLIENT_ERROR_MISSING_SSL_CONTEXT);
	EXPECT_NE(uclient_request(cl), 0);
	uclient_free(cl);

	expect_redirect_refused(server.url());
	// Checked last, so that one look at the queue covers both the direct attempt and the redirect.
	EXPECT_FALSE(server.was_connected());
}

TEST_F(UclientTest, AContextTrustsItsCaFilesAndChecksTheName)
{
	SelfSignedServer server;
	if (!server.ready())
		GTEST_SKIP() << "no openssl command to serve TLS with";
	struct tls_case {
		const char *what;
		bool by_name; // localhost, where the certificate names 127.0.0.1
		bool trusted; // the certificate added as a CA file
		bool require_validation;
		const char *first_event;
	};
	// Each case isolates one check. "nothing trusted" uses the matching name and fails on trust
	// with error 3; "another name" trusts the certificate and fails on the name with error 4. The
	// last case has neither trust nor a matching name and still gets its header, as validation is
	// not required.
	for (const tls_case &c : {
		     tls_case{"trusted", false, true, true, "header 200"},
		     tls_case{"nothing trusted", false, false, true, "error 3"},
		     tls_case{"another name", true, true, true, "error 4"},
		     tls_case{"validation not required", true, false, false, "header 200"},
	     }) {
		SCOPED_TRACE(c.what);
		// A new context for each case, so a CA file added in one is not still trusted in the next.
		tls_context tls;
		ASSERT_NE(tls.ctx, nullptr);
		if (c.trusted) {
			ASSERT_EQ(tls.ops->context_add_ca_crt_file(tls.ctx, server.certificate().c_str()), 0);
		}
		client_log log;
		log.ssl_ops = tls.ops;
		log.ssl_ctx = tls.ctx;
		log.require_validation = c.require_validation;
		log.end_on_header = true;
		struct uclient *cl = start_client(c.by_name ? server.url_by_name() : server.url(), log);
		ASSERT_NE(cl, nullptr);
		run_until_ended();
		release_client(cl);
		// An ASSERT, because front() on an empty vector is undefined.
		ASSERT_FALSE(log.events.empty());
		EXPECT_EQ(log.events.front(), c.first_event);
	}
}

TEST_F(UclientTest, TheContextServesTheRedirectsTheClientFollows)
{
	SelfSignedServer server;
	if (!server.ready())
		GTEST_SKIP() << "no openssl command to serve TLS with";
	tls_context tls;
	ASSERT_NE(tls.ctx, nullptr);
	ASSERT_EQ(tls.ops->context_add_ca_crt_file(tls.ctx, server.certificate().c_str()), 0);
	// The first hop is plain HTTP to the mirror, so the context attached at the start is first
	// needed when the 307 leads to the TLS server. The redirect call returns 1 for that response
	// and 0 for the 200 that ends the chain.
	mirror.set_routes(R"({"/away": {"status": 307, "location": ")" + server.url() + R"("}})");
	client_log log;
	log.ssl_ops = tls.ops;
	log.ssl_ctx = tls.ctx;
	log.follow_redirects = true;
	log.end_on_header = true;
	fetch("/away", log);
	EXPECT_EQ(log.redirect_results, (std::vector<int>{1, 0}));
	EXPECT_EQ(log.events, (std::vector<std::string>{"header 307", "header 200"}));
}

} // namespace
