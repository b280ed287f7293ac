#include "manifest/check_mirror.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "http/fetch.h"
#include "manifest/manifest_parser.h"
#include "manifest/manifest_receiver.h"
#include "manifest/manifest_verdict.h"
#include "util/checked_alloc.h"
#include "util/masked_url.h"
#include "util/printable_text.h"
#include "util/results.h"
#include "util/scope_guard.h"
#include "util/termination_signals.h"

static const char MANIFEST_FILE_NAME[] = "vantrel.manifest";

// A 32-bit time() fails from 2038-01-19 on, and a clock that cannot be read
// would send every manifest down the wrong-clock path, past the expiry rule.
static_assert(sizeof(time_t) * CHAR_BIT >= 64, "time_t must have 64 bits (build with _TIME_BITS=64)");

static int read_from_client(void *source, char *buffer, int length)
{
	return fetch_read(static_cast<struct uclient *>(source), buffer, length);
}

void on_manifest_data(struct uclient *cl)
{
	auto *context = static_cast<fetch_context *>(cl->priv);
	auto *receiver = static_cast<manifest_receiver *>(context->custom);
	// Once the reading has stopped, the rest of the body is never read, and
	// a download whose body is not drained would wait for it forever.
	if (!receiver_take(receiver, read_from_client, cl))
		uloop_cancelled = true;
}

// The caller asked for the run to end: it gets the termination it asked
// for, not an exit code that reads like a missing manifest.
[[noreturn]] static void end_by_signal(int sig, manifest_state *manifest)
{
	manifest_release(manifest);
	uloop_done();
	end_by_termination_signal(sig);
}

// A caller that trusts exit code 0 must have received the whole text.
static void write_signed_part(const manifest_state *manifest)
{
	size_t written = fwrite(manifest->signed_text, 1, manifest->signed_length, stdout);
	if (written != manifest->signed_length || fflush(stdout) != 0) {
		fprintf(stderr, "vantrel-fetch: error: failed to write manifest to standard output: %s\n",
			strerror(errno));
		exit(RESULT_CONFIG_ERROR);
	}
}

int check_mirror(const char *mirror, const fetch_settings *settings)
{
	manifest_receiver receiver;
	receiver_start(&receiver);
	scope_guard release_manifest([&receiver] { manifest_release(&receiver.manifest); });

	size_t url_size = strlen(mirror) + 1 + strlen(MANIFEST_FILE_NAME) + 1;
	auto *url = static_cast<char *>(checked_alloc(url_size));
	scope_guard release_url([url] { free(url); });
	snprintf(url, url_size, "%s/%s", mirror, MANIFEST_FILE_NAME);
	// the URL as every message of this attempt names it: its credentials
	// masked, and no byte of it able to forge a line or steer a terminal
	char *masked = masked_url(url);
	char *shown = printable_copy(masked);
	free(masked);
	scope_guard release_shown([shown] { free(shown); });

	fprintf(stderr, "vantrel-fetch: retrieving %s ...\n", shown);

	int code = http_fetch(url, on_manifest_data, &receiver, -1, nullptr);
	if (code != 0) {
		fprintf(stderr, "vantrel-fetch: warning: error downloading manifest: %s\n",
			fetch_error_text(code));
		if (code & FETCH_ERR_INTERRUPTED)
			end_by_signal(code & ~FETCH_ERR_INTERRUPTED, &receiver.manifest);
		return RESULT_NO_MANIFEST;
	}

	if (!receiver_finish(&receiver))
		return RESULT_NO_MANIFEST;

	int result = check_manifest_content(shown, &receiver.manifest, settings);
	if (result != RESULT_VERIFIED)
		return result;

	result = check_manifest_time(shown, &receiver.manifest, static_cast<int64_t>(time(nullptr)));
	if (result != RESULT_VERIFIED)
		return result;

	write_signed_part(&receiver.manifest);
	return RESULT_VERIFIED;
}
