// count_valid_signatures for n signatures against m keys, against its floor:
// one prepare per signature and one verify per pair that the counting rule
// tries, each at its own measured cost.
//
// Signature i is by key i, and the m trusted keys are listed from key m-1
// down to key 0, so every signature that has a trusted key finds it last
// among the keys still unused: min(n, m) valid, and the most verifications
// that so many valid signatures can take.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_cases.h"
#include "fixture_files.h"
#include "manifest/manifest_parser.h"
#include "manifest/manifest_verdict.h"

namespace {

constexpr size_t SIGNATURE_COUNTS[] = {1, 2, 4, 8};
constexpr size_t KEY_COUNTS[] = {1, 4, 8};

struct signature_case {
	manifest_state manifest = {};
	std::vector<ecc_25519_work_t> trusted;
	fetch_settings settings = {};
	size_t expected_valid = 0;
	// pairs the counting rule verifies: every key not yet used, in list
	// order, until one matches
	size_t verifications = 0;

	signature_case(const signer_set &signers, size_t n, size_t m)
	{
		manifest_feed_line("---", &manifest, SIGNED_PART_LIMIT);
		for (size_t i = 0; i < n; i++)
			manifest_feed_line(signers.signature_lines[i].c_str(), &manifest,
					   SIGNED_PART_LIMIT);
		for (size_t j = 0; j < m; j++)
			trusted.push_back(signers.keys[m - 1 - j]);
		settings.threshold = 1;
		settings.key_count = m;
		settings.keys = trusted.data();

		std::vector<bool> used(m);
		for (size_t i = 0; i < n; i++) {
			for (size_t j = 0; j < m; j++) {
				if (used[j])
					continue;
				verifications++;
				if (m - 1 - j == i) {
					used[j] = true;
					expected_valid++;
					break;
				}
			}
		}
	}
	~signature_case() { manifest_release(&manifest); }
	signature_case(const signature_case &) = delete;
	signature_case &operator=(const signature_case &) = delete;
};

void count_signatures(benchmark::State &state, const signer_set &signers, size_t n, size_t m)
{
	signature_case c(signers, n, m);
	if (c.manifest.signature_count != n) {
		state.SkipWithError("a fixture signature did not decode");
		return;
	}
	for (auto _ : state) {
		size_t valid = count_valid_signatures(signers.digest, &c.manifest, &c.settings);
		if (valid != c.expected_valid) {
			state.SkipWithError("count_valid_signatures gave an unexpected count");
			break;
		}
	}
	state.counters["prepares"] = static_cast<double>(n);
	state.counters["verifies"] = static_cast<double>(c.verifications);
}

ecdsa_signature_t decoded_signature(const signer_set &signers)
{
	manifest_state manifest = {};
	manifest_feed_line("---", &manifest, SIGNED_PART_LIMIT);
	manifest_feed_line(signers.signature_lines[0].c_str(), &manifest, SIGNED_PART_LIMIT);
	ecdsa_signature_t signature = {};
	if (manifest.signature_count == 1)
		memcpy(&signature, manifest.signatures[0], sizeof signature);
	manifest_release(&manifest);
	return signature;
}

ecc_int256_t digest_value(const signer_set &signers)
{
	ecc_int256_t hash;
	memcpy(hash.p, signers.digest, sizeof hash.p);
	return hash;
}

void prepare_floor(benchmark::State &state, const signer_set &signers)
{
	ecc_int256_t hash = digest_value(signers);
	ecdsa_signature_t signature = decoded_signature(signers);
	for (auto _ : state) {
		ecdsa_verify_context_t context;
		ecdsa_verify_prepare_legacy(&context, &hash, &signature);
		benchmark::DoNotOptimize(context);
	}
}

void verify_floor(benchmark::State &state, const signer_set &signers)
{
	ecc_int256_t hash = digest_value(signers);
	ecdsa_signature_t signature = decoded_signature(signers);
	ecdsa_verify_context_t context;
	ecdsa_verify_prepare_legacy(&context, &hash, &signature);
	if (!ecdsa_verify_legacy(&context, &signers.keys[0])) {
		state.SkipWithError("the fixture signature does not verify");
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(ecdsa_verify_legacy(&context, &signers.keys[0]));
}

} // namespace

void register_signatures(const std::string &fixture_dir)
{
	auto signers = std::make_shared<const signer_set>(load_signers(fixture_dir + "/signers"));
	benchmark::RegisterBenchmark("verify_prepare_floor", [signers](benchmark::State &state) {
		prepare_floor(state, *signers);
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("verify_floor", [signers](benchmark::State &state) {
		verify_floor(state, *signers);
	})->Unit(benchmark::kMillisecond);
	for (size_t n : SIGNATURE_COUNTS) {
		for (size_t m : KEY_COUNTS) {
			std::string name = "count_valid_signatures/n:" + std::to_string(n) +
					   "/m:" + std::to_string(m);
			benchmark::RegisterBenchmark(name.c_str(), [signers, n, m](benchmark::State &state) {
				count_signatures(state, *signers, n, m);
			})->Unit(benchmark::kMillisecond);
		}
	}
}
