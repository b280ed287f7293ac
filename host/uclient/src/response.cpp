// Recording the response from inside curl's callbacks: no client callback
// and no curl call other than getinfo may happen here.
#include <string_view>

#include "transfer.h"

namespace {

// The header block of one response may take this much, its bookkeeping
// counted, before the transfer is given up. curl bounds single lines; this
// bounds their number.
const size_t HEADER_BLOCK_LIMIT = 128 * 1024;
// The real client reads a header line only whole from one read buffer of
// libubox's, 4096 bytes: a line of that size or more, its CRLF counted,
// never completes.
const size_t HEADER_LINE_LIMIT = 4096;

void give_up_headers(struct uclient_transfer *t)
{
	t->header_bytes = HEADER_BLOCK_LIMIT + 1;
}

std::string_view trim(std::string_view text)
{
	const char *space = " \t\r\n";
	const size_t first = text.find_first_not_of(space);
	if (first == std::string_view::npos)
		return {};
	return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string lower_case(std::string_view text)
{
	std::string lower(text);
	for (char &c : lower)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return lower;
}

// The blank line that ends a header block: a 1xx response is interim, and
// the real one follows; any other is the response.
void end_header_block(struct uclient_transfer *t)
{
	long status = 0;
	curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
	if (status >= 100 && status < 200) {
		t->headers.clear();
		t->header_bytes = 0;
		return;
	}
	t->status = status;
	t->headers_complete = true;
}

} // namespace

size_t record_header_line(char *data, size_t size, size_t count, void *client)
{
	struct uclient_transfer *t = static_cast<struct uclient *>(client)->transfer;
	const size_t len = size * count;
	const std::string_view line(data, len);

	// Lines after the block are the trailers of a chunked body.
	if (t->headers_complete)
		return len;
	if (len >= HEADER_LINE_LIMIT) {
		give_up_headers(t);
		return 0;
	}
	if (line.substr(0, 5) == "HTTP/") {
		t->headers.clear();
		t->header_bytes = 0;
		return len;
	}
	t->header_bytes += len + sizeof(response_header);
	if (t->header_bytes > HEADER_BLOCK_LIMIT)
		return 0;

	const std::string_view text = trim(line);
	if (text.empty()) {
		end_header_block(t);
		return len;
	}
	// A folded line continues the header before it.
	if (line[0] == ' ' || line[0] == '\t') {
		if (!t->headers.empty()) {
			t->headers.back().value += ' ';
			t->headers.back().value += text;
		}
		return len;
	}
	const size_t colon = text.find(':');
	if (colon == std::string_view::npos)
		return len;
	const std::string_view name = trim(text.substr(0, colon));
	if (!name.empty())
		t->headers.push_back({lower_case(name), std::string(trim(text.substr(colon + 1)))});
	return len;
}

size_t record_body(char *data, size_t size, size_t count, void *client)
{
	struct uclient *cl = static_cast<struct uclient *>(client);
	struct uclient_transfer *t = cl->transfer;
	const size_t len = size * count;
	// Nobody would ever read them.
	if (!cl->cb->data_read)
		return len;
	if (!t->body.append(data, len)) {
		t->refused_len = len;
		return CURL_WRITEFUNC_PAUSE;
	}
	return len;
}

bool header_block_overflowed(const struct uclient_transfer *t, CURLcode result)
{
	if (t->headers_complete)
		return false;
	if (t->header_bytes > HEADER_BLOCK_LIMIT)
		return true;
	// What curl gives up with on a single line beyond its own bound.
#if LIBCURL_VERSION_NUM >= 0x080600
	if (result == CURLE_TOO_LARGE)
		return true;
#endif
	return result == CURLE_OUT_OF_MEMORY;
}

const response_header *find_header(const struct uclient_transfer *t, const char *name)
{
	for (const response_header &h : t->headers)
		if (h.name == name)
			return &h;
	return nullptr;
}
