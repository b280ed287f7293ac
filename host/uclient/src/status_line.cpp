// The status as the real client reads it. curl takes only three digits
// and refuses the whole response otherwise; the real client converts the
// status line's second word with strtoul and no range check, so
// "HTTP/1.1 2063 X" gives 2063 and "HTTP/1.1 -1 X" gives -1 there. The
// status line of a plain http:// response is therefore peeked at on the
// socket before curl reads it, and stands in when curl refuses it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "transfer.h"

namespace {

// Enough for any status line a test sends.
const size_t PEEK_BYTES = 1024;

// The real client's reading of one status line, without its line end.
void read_status(struct uclient_transfer *t, std::string line)
{
	char *rest = line.data();
	strsep(&rest, " ");
	const char *code = strsep(&rest, " ");
	if (!code)
		return;
	char *end = nullptr;
	const unsigned long status = strtoul(code, &end, 10);
	if (*end)
		return;
	t->peeked_status = static_cast<long>(status);
	t->status_peeked = true;
}

// What one socket has of the response; false while its first line has not
// yet arrived whole.
bool peek(struct uclient_transfer *t, int fd)
{
	char data[PEEK_BYTES];
	const ssize_t got = recv(fd, data, sizeof data, MSG_PEEK | MSG_DONTWAIT);
	if (got <= 0)
		return false;
	const std::string_view text(data, static_cast<size_t>(got));
	const std::string_view prefix = "HTTP/";
	// A TLS record, or anything else that is no plain response
	if (text.substr(0, prefix.size()) != prefix.substr(0, text.size()))
		return true;
	size_t end = text.find('\n');
	if (end == std::string_view::npos)
		return false;
	if (end > 0 && text[end - 1] == '\r')
		end--;
	read_status(t, std::string(text.substr(0, end)));
	return true;
}

} // namespace

void peek_status_line(struct uclient_transfer *t)
{
	if (!t->awaiting_status_line)
		return;
	for (const socket_watch *w : t->watches)
		if (peek(t, w->fd.fd)) {
			t->awaiting_status_line = false;
			return;
		}
}

void take_refused_status(struct uclient_transfer *t, CURLcode result)
{
	if (result != CURLE_UNSUPPORTED_PROTOCOL || t->headers_complete || !t->status_peeked)
		return;
	// Its headers and body are lost with curl's refusal; the status is what
	// a program judges such a response by.
	t->status = t->peeked_status;
	t->headers_complete = true;
}
