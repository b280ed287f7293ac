// The body of a manifest through the receiver and the parser, against
// SHA-256 of its signed part alone, in one call: every signed byte must be
// hashed once, and the rest of the work should cost little beside that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bench_cases.h"
#include "fixture_files.h"
#include "manifest/manifest_parser.h"
#include "manifest/manifest_receiver.h"
#include "paired_timer.h"

namespace {

// What one data callback finds waiting: the body arrives in pieces of this
// size, each drained by one call of receiver_take.
constexpr size_t DELIVERY_SIZE = 2048;
constexpr size_t SIGNATURES_PER_MANIFEST = 3;
constexpr size_t SIGNED_SIZES[] = {4096, 65536, 262143};

struct delivery {
	const char *next;
	size_t left;
};

int read_delivery(void *source, char *buffer, int length)
{
	auto *d = static_cast<delivery *>(source);
	size_t n = std::min(d->left, static_cast<size_t>(length));
	memcpy(buffer, d->next, n);
	d->next += n;
	d->left -= n;
	return static_cast<int>(n);
}

// One whole attempt's share of the parsing: start, the body piece by piece,
// the unterminated rest, the digest, and the release.
bool receive(const manifest_file &file, uint8_t digest[ECDSA_SHA256_HASH_SIZE])
{
	manifest_receiver receiver;
	receiver_start(&receiver);
	bool reading = true;
	for (size_t offset = 0; reading && offset < file.body.size(); offset += DELIVERY_SIZE) {
		delivery d{file.body.data() + offset,
			   std::min(DELIVERY_SIZE, file.body.size() - offset)};
		reading = receiver_take(&receiver, read_delivery, &d);
	}
	reading = reading && receiver_finish(&receiver);
	ecdsa_sha256_final(&receiver.manifest.hash_state, digest);
	bool whole = reading && receiver.manifest.signed_length == file.signed_length &&
		     receiver.manifest.signature_count == SIGNATURES_PER_MANIFEST;
	manifest_release(&receiver.manifest);
	return whole;
}

void parse_and_hash(benchmark::State &state, const manifest_file &file)
{
	paired_timer timer;
	bool whole = true;
	for (auto _ : state) {
		uint8_t digest[ECDSA_SHA256_HASH_SIZE];
		timer.tool([&] { whole = receive(file, digest); });
		if (!whole) {
			state.SkipWithError("the manifest was not received whole");
			break;
		}
		benchmark::DoNotOptimize(digest);

		timer.floor([&] {
			ecdsa_sha256_context_t hash;
			ecdsa_sha256_init(&hash);
			ecdsa_sha256_update(&hash, file.body.data(), file.signed_length);
			ecdsa_sha256_final(&hash, digest);
		});
		benchmark::DoNotOptimize(digest);
	}
	timer.report(state);
	state.counters["signed_bytes"] = static_cast<double>(file.signed_length);
}

} // namespace

void register_parse_hash(const std::string &fixture_dir)
{
	for (size_t size : SIGNED_SIZES) {
		auto file = std::make_shared<const manifest_file>(
			load_manifest(fixture_dir + "/signed-" + std::to_string(size) + ".manifest"));
		std::string name = "parse_and_hash/" + std::to_string(size);
		benchmark::RegisterBenchmark(name.c_str(), [file](benchmark::State &state) {
			parse_and_hash(state, *file);
		});
	}
}
