// The manifest path as a mirror delivers it. The input is a body, cut into
// arrivals (one data callback each) and reads (each at most what the
// receiver asks for) by a generator that the first four bytes seed; the
// fifth byte can repeat the body so that the size and signature-line
// limits are in reach. The body goes through receiver_take and
// receiver_finish, then, unless a limit stopped it (and it carries no more
// than two signatures), through check_manifest_content with a fixed trust
// set.
//
// A model that knows only the manifest format follows the same reads and
// says what must have been stored: the signed text, the hash over it,
// the signatures, FORMAT, and whether and why the reading stopped.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "digest.h"
#include "fuzz_check.h"
#include "hex_digit.h"
#include "manifest/manifest_parser.h"
#include "manifest/manifest_receiver.h"
#include "manifest/manifest_verdict.h"
#include "util/decode_hex.h"
#include "util/results.h"

namespace {

// Each signature costs curve multiplications in the library, which would
// take most of the fuzzer's time; beyond this many the verdict is skipped.
constexpr size_t VERIFIED_SIGNATURE_LIMIT = 2;

const char *const TRUSTED_KEYS[] = {
	"da8f77bae299b60ae1d2d82ddb8b135cf7cce42ecbd7250b846b2c6e283ae15c",
	"5db784959d57b930413e6f8590d341046a0ee0c0a1c8a7dec768e187742beb3e",
};
constexpr size_t TRUSTED_KEY_COUNT = sizeof TRUSTED_KEYS / sizeof *TRUSTED_KEYS;

const fetch_settings &trust_set()
{
	static ecc_25519_work_t keys[TRUSTED_KEY_COUNT];
	static fetch_settings settings{};
	if (settings.key_count == 0) {
		for (size_t i = 0; i < TRUSTED_KEY_COUNT; i++) {
			ecc_int256_t packed;
			FUZZ_REQUIRE(decode_hex(packed.p, TRUSTED_KEYS[i], sizeof packed.p));
			FUZZ_REQUIRE(ecc_25519_load_packed_legacy(&keys[i], &packed));
		}
		settings.threshold = 1;
		settings.keys = keys;
		settings.key_count = TRUSTED_KEY_COUNT;
	}
	return settings;
}

struct xorshift {
	uint32_t state;
	uint32_t next()
	{
		state ^= state << 13;
		state ^= state >> 17;
		state ^= state << 5;
		return state;
	}
	// 1 to a bound that is itself drawn, so that tiny and large sizes
	// both come often
	size_t size()
	{
		static const size_t bounds[] = {1, 3, 16, 700, 2049, 70000};
		return 1 + next() % bounds[next() % 6];
	}
};

// The body as the download hands it out: the current arrival is what
// waits; reads take at most what they ask for and what the generator
// allows, and every read is recorded for the model.
struct body_source {
	std::string_view body;
	xorshift cut;
	size_t position = 0;
	size_t arrival_end = 0;
	std::vector<std::string_view> reads;
	bool asked_outside_buffer = false;
	const manifest_receiver *receiver = nullptr;

	static int read(void *source, char *buffer, int length)
	{
		auto *self = static_cast<body_source *>(source);
		const char *start = self->receiver->line_buffer;
		if (length < 1 || buffer < start || buffer + length > start + LINE_LIMIT)
			self->asked_outside_buffer = true;
		size_t n = std::min({size_t(length), self->arrival_end - self->position, self->cut.size()});
		if (n == 0)
			return 0;
		std::memcpy(buffer, self->body.data() + self->position, n);
		self->reads.push_back(self->body.substr(self->position, n));
		self->position += n;
		return int(n);
	}
};

int count_reads(void *source, char *, int)
{
	++*static_cast<int *>(source);
	return 0;
}

enum class stop { none, line_too_long, too_large, too_many_signature_lines };

struct expectation {
	stop stopped = stop::none;
	std::string signed_text;
	// what the hash has absorbed: the signed text, and a refused line
	std::string hashed;
	bool separator_seen = false;
	bool format_seen = false;
	bool format_supported = false;
	std::vector<std::string> signatures;
};

bool is_signature(std::string_view line, std::string *decoded)
{
	if (line.size() != 128)
		return false;
	std::string bytes;
	for (size_t i = 0; i < 128; i += 2) {
		int high = reference_hex_digit(line[i]), low = reference_hex_digit(line[i + 1]);
		if (high < 0 || low < 0)
			return false;
		bytes += char(high << 4 | low);
	}
	*decoded = bytes;
	return true;
}

// Applies one line to the model; false when it stops the reading.
bool model_line(expectation &e, std::string_view line, size_t &signature_lines)
{
	if (line.size() >= LINE_LIMIT) {
		e.stopped = stop::line_too_long;
		return false;
	}
	if (e.separator_seen) {
		if (signature_lines == SIGNATURE_LINE_LIMIT) {
			e.stopped = stop::too_many_signature_lines;
			return false;
		}
		signature_lines++;
		std::string decoded;
		if (is_signature(line, &decoded))
			e.signatures.push_back(decoded);
		return true;
	}
	if (line == "---") {
		e.separator_seen = true;
		return true;
	}
	e.hashed += std::string(line) + "\n";
	if (e.signed_text.size() + line.size() + 2 > SIGNED_PART_LIMIT) {
		e.stopped = stop::too_large;
		return false;
	}
	e.signed_text += std::string(line) + "\n";
	if (!e.format_seen && line.substr(0, 7) == "FORMAT=") {
		e.format_seen = true;
		e.format_supported = line.substr(7) == "1";
	}
	return true;
}

// The text is what the reads carried, each cut at its first NUL byte, then
// split at newlines; an unterminated rest is the last line.
expectation model(const std::vector<std::string_view> &reads)
{
	std::string text;
	for (std::string_view read : reads)
		text += read.substr(0, read.find('\0'));

	expectation e;
	size_t signature_lines = 0;
	size_t start = 0;
	for (;;) {
		size_t newline = text.find('\n', start);
		std::string_view line = std::string_view(text).substr(
			start, newline == std::string::npos ? std::string::npos : newline - start);
		if (newline == std::string::npos) {
			if (!line.empty())
				model_line(e, line, signature_lines);
			return e;
		}
		if (!model_line(e, line, signature_lines))
			return e;
		start = newline + 1;
	}
}

void check_stored(const manifest_receiver &receiver, const expectation &e)
{
	const manifest_state &m = receiver.manifest;
	FUZZ_REQUIRE(receiver.line_too_long == (e.stopped == stop::line_too_long));
	FUZZ_REQUIRE(receiver.manifest_too_large == (e.stopped == stop::too_large));
	FUZZ_REQUIRE(receiver.too_many_signature_lines == (e.stopped == stop::too_many_signature_lines));

	if (m.signed_text == nullptr) {
		FUZZ_REQUIRE(e.signed_text.empty());
		FUZZ_REQUIRE(m.signed_length == 0 && m.signed_capacity == 0);
	} else {
		FUZZ_REQUIRE(std::string_view(m.signed_text, m.signed_length) == e.signed_text);
		FUZZ_REQUIRE(m.signed_text[m.signed_length] == '\0');
		FUZZ_REQUIRE(m.signed_capacity > m.signed_length);
		size_t capacity = 4096;
		while (capacity < m.signed_capacity)
			capacity *= 2;
		FUZZ_REQUIRE(capacity == m.signed_capacity);
	}
	FUZZ_REQUIRE(digest_so_far(m) == sha256_of(e.hashed));

	FUZZ_REQUIRE(bool(m.separator_seen) == e.separator_seen);
	FUZZ_REQUIRE(bool(m.format_seen) == e.format_seen);
	FUZZ_REQUIRE(bool(m.format_supported) == e.format_supported);
	FUZZ_REQUIRE(m.signature_count == e.signatures.size());
	for (size_t i = 0; i < m.signature_count; i++)
		FUZZ_REQUIRE(std::memcmp(m.signatures[i], e.signatures[i].data(), 64) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 5)
		return 0;
	uint32_t seed;
	std::memcpy(&seed, data, sizeof seed);
	const unsigned repeat_choice = data[4];
	const std::string_view once(reinterpret_cast<const char *>(data + 5), size - 5);
	std::string body;
	const size_t repeats = repeat_choice >= 0xf0 ? 16 * (repeat_choice - 0xef) : 1;
	for (size_t i = 0; i < repeats; i++)
		body += once;

	static manifest_receiver receiver;
	body_source source;
	source.body = body;
	source.cut.state = seed ? seed : 1;
	source.receiver = &receiver;

	receiver_start(&receiver);
	bool reading = true;
	while (reading && source.position < body.size()) {
		source.arrival_end = std::min(body.size(), source.position + source.cut.size());
		reading = receiver_take(&receiver, body_source::read, &source);
		// a callback drains all that waits, unless a limit stopped it
		if (reading)
			FUZZ_REQUIRE(source.position == source.arrival_end);
	}
	if (reading)
		reading = receiver_finish(&receiver);
	FUZZ_REQUIRE(!source.asked_outside_buffer);

	const expectation expected = model(source.reads);
	FUZZ_REQUIRE(reading == (expected.stopped == stop::none));
	check_stored(receiver, expected);

	if (!reading) {
		// once stopped, nothing more is read
		int reads = 0;
		FUZZ_REQUIRE(!receiver_take(&receiver, count_reads, &reads));
		FUZZ_REQUIRE(reads == 0);
		FUZZ_REQUIRE(!receiver_finish(&receiver));
	} else if (receiver.manifest.signature_count <= VERIFIED_SIGNATURE_LIMIT) {
		const int result = check_manifest_content("http://mirror.invalid/vantrel.manifest",
							  &receiver.manifest, &trust_set());
		if (expected.separator_seen)
			FUZZ_REQUIRE(result == RESULT_VERIFIED || result == RESULT_REJECTED);
		else
			FUZZ_REQUIRE(result == RESULT_NO_MANIFEST);
	}

	manifest_release(&receiver.manifest);
	static const manifest_state empty{};
	FUZZ_REQUIRE(std::memcmp(&receiver.manifest, &empty, sizeof empty) == 0);
	return 0;
}
