// count_valid_signatures for n signatures against m keys and a threshold,
// against its floor: the prepares and verifies that the counting rule needs
// (up to the signature that reaches the threshold), called directly on the
// same signatures and keys. Their cost depends on the numbers, so the floor
// is timed on exactly those; the single-operation figures are means over
// every signature and key.
//
// Signature i is by key i. In the grid the m trusted keys are listed from
// key m-1 down to key 0 and the threshold is min(n, m), the most the count
// can reach: every signature that has a trusted key finds it last among the
// keys still unused, the most verifications that so many valid signatures
// can take. The early-stopping cases list the keys from key 0 up and require
// fewer than the valid signatures; each is also timed counted in full, every
// signature prepared and matched by ecdsa_verify_list_legacy, as the tool
// counted before it stopped at the threshold.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bench_cases.h"
#include "fixture_files.h"
#include "manifest/manifest_parser.h"
#include "manifest/manifest_verdict.h"
#include "paired_timer.h"

namespace {

constexpr size_t SIGNATURE_COUNTS[] = {1, 2, 4, 8};
constexpr size_t KEY_COUNTS[] = {1, 4, 8};

struct early_stop {
	size_t n, m, threshold;
};
constexpr early_stop EARLY_STOPS[] = {{3, 3, 1}, {3, 3, 2}, {8, 8, 2}, {8, 8, 4}};

ecc_int256_t digest_value(const signer_set &signers)
{
	ecc_int256_t hash;
	memcpy(hash.p, signers.digest, sizeof hash.p);
	return hash;
}

std::vector<ecdsa_signature_t> decoded_signatures(const manifest_state &manifest)
{
	std::vector<ecdsa_signature_t> signatures(manifest.signature_count);
	for (size_t i = 0; i < manifest.signature_count; i++)
		memcpy(&signatures[i], manifest.signatures[i], sizeof signatures[i]);
	return signatures;
}

enum class key_order { last_found, first_found };

struct signature_case {
	manifest_state manifest = {};
	std::vector<ecc_25519_work_t> trusted;
	// the signer of each trusted key
	std::vector<size_t> trusted_signer;
	fetch_settings settings = {};
	size_t expected_valid = 0;
	// signatures the counting rule prepares: the first ones, up to the one
	// that reaches the threshold
	size_t prepares = 0;
	// (signature, trusted key) in the order the counting rule verifies
	// them: every key not yet used, in list order, until one matches
	std::vector<std::pair<size_t, size_t>> verifications;

	signature_case(const signer_set &signers, size_t n, size_t m, size_t threshold,
		       key_order order)
	{
		manifest_feed_line("---", &manifest, SIGNED_PART_LIMIT);
		for (size_t i = 0; i < n; i++)
			manifest_feed_line(signers.signature_lines[i].c_str(), &manifest,
					   SIGNED_PART_LIMIT);
		for (size_t j = 0; j < m; j++) {
			trusted_signer.push_back(order == key_order::last_found ? m - 1 - j : j);
			trusted.push_back(signers.keys[trusted_signer.back()]);
		}
		settings.threshold = threshold;
		settings.key_count = m;
		settings.keys = trusted.data();

		std::vector<bool> used(m);
		for (size_t i = 0; i < n && expected_valid < threshold; i++) {
			prepares++;
			for (size_t j = 0; j < m; j++) {
				if (used[j])
					continue;
				verifications.emplace_back(i, j);
				if (trusted_signer[j] == i) {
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

void count_signatures(benchmark::State &state, const signer_set &signers, size_t n, size_t m,
		      size_t threshold, key_order order)
{
	signature_case c(signers, n, m, threshold, order);
	if (c.manifest.signature_count != n) {
		state.SkipWithError("a fixture signature did not decode");
		return;
	}
	const ecc_int256_t hash = digest_value(signers);
	const std::vector<ecdsa_signature_t> signatures = decoded_signatures(c.manifest);
	std::vector<ecdsa_verify_context_t> contexts(n);

	paired_timer timer;
	size_t valid = 0;
	for (auto _ : state) {
		timer.tool([&] {
			valid = count_valid_signatures(signers.digest, &c.manifest, &c.settings);
		});
		if (valid != c.expected_valid) {
			state.SkipWithError("count_valid_signatures gave an unexpected count");
			break;
		}

		timer.floor([&] {
			for (size_t i = 0; i < c.prepares; i++)
				ecdsa_verify_prepare_legacy(&contexts[i], &hash, &signatures[i]);
			for (auto [i, j] : c.verifications)
				benchmark::DoNotOptimize(ecdsa_verify_legacy(&contexts[i], &c.trusted[j]));
		});
	}
	timer.report(state);
	state.counters["prepares"] = static_cast<double>(c.prepares);
	state.counters["verifies"] = static_cast<double>(c.verifications.size());
}

// Every signature prepared and the whole list matched: the work of a count
// that does not stop at the threshold.
void count_in_full(benchmark::State &state, const signer_set &signers, size_t n, size_t m,
		   key_order order)
{
	signature_case c(signers, n, m, n, order);
	const ecc_int256_t hash = digest_value(signers);
	const std::vector<ecdsa_signature_t> signatures = decoded_signatures(c.manifest);
	std::vector<ecdsa_verify_context_t> contexts(n);
	for (auto _ : state) {
		for (size_t i = 0; i < n; i++)
			ecdsa_verify_prepare_legacy(&contexts[i], &hash, &signatures[i]);
		size_t valid = ecdsa_verify_list_legacy(contexts.data(), n, c.trusted.data(), m);
		if (valid != c.expected_valid) {
			state.SkipWithError("ecdsa_verify_list_legacy gave an unexpected count");
			break;
		}
	}
	state.counters["prepares"] = static_cast<double>(n);
	state.counters["verifies"] = static_cast<double>(c.verifications.size());
}

void prepare_one(benchmark::State &state, const signer_set &signers,
		 const std::vector<ecdsa_signature_t> &signatures)
{
	const ecc_int256_t hash = digest_value(signers);
	size_t next = 0;
	for (auto _ : state) {
		ecdsa_verify_context_t context;
		ecdsa_verify_prepare_legacy(&context, &hash, &signatures[next]);
		benchmark::DoNotOptimize(context);
		next = (next + 1) % signatures.size();
	}
}

void verify_one(benchmark::State &state, const signer_set &signers,
		const std::vector<ecdsa_signature_t> &signatures)
{
	const ecc_int256_t hash = digest_value(signers);
	std::vector<ecdsa_verify_context_t> contexts(signatures.size());
	for (size_t i = 0; i < signatures.size(); i++) {
		ecdsa_verify_prepare_legacy(&contexts[i], &hash, &signatures[i]);
		if (!ecdsa_verify_legacy(&contexts[i], &signers.keys[i])) {
			state.SkipWithError("a fixture signature does not verify");
			return;
		}
	}
	// every pair of signature and key, matching or not
	size_t pair = 0;
	const size_t pairs = contexts.size() * signers.keys.size();
	for (auto _ : state) {
		benchmark::DoNotOptimize(ecdsa_verify_legacy(&contexts[pair % contexts.size()],
							     &signers.keys[pair / contexts.size()]));
		pair = (pair + 1) % pairs;
	}
}

} // namespace

void register_signatures(const std::string &fixture_dir)
{
	auto signers = std::make_shared<const signer_set>(load_signers(fixture_dir + "/signers"));

	manifest_state all = {};
	manifest_feed_line("---", &all, SIGNED_PART_LIMIT);
	for (const std::string &line : signers->signature_lines)
		manifest_feed_line(line.c_str(), &all, SIGNED_PART_LIMIT);
	auto signatures = std::make_shared<const std::vector<ecdsa_signature_t>>(decoded_signatures(all));
	manifest_release(&all);

	benchmark::RegisterBenchmark("one_prepare", [signers, signatures](benchmark::State &state) {
		prepare_one(state, *signers, *signatures);
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("one_verify", [signers, signatures](benchmark::State &state) {
		verify_one(state, *signers, *signatures);
	})->Unit(benchmark::kMillisecond);
	for (size_t n : SIGNATURE_COUNTS) {
		for (size_t m : KEY_COUNTS) {
			const size_t threshold = std::min(n, m);
			std::string name = "count_valid_signatures/n:" + std::to_string(n) +
					   "/m:" + std::to_string(m) + "/t:" + std::to_string(threshold);
			benchmark::RegisterBenchmark(name.c_str(), [signers, n, m, threshold](benchmark::State &state) {
				count_signatures(state, *signers, n, m, threshold, key_order::last_found);
			})->Unit(benchmark::kMillisecond);
		}
	}
	for (early_stop e : EARLY_STOPS) {
		const std::string suffix = "/n:" + std::to_string(e.n) + "/m:" + std::to_string(e.m) +
					   "/t:" + std::to_string(e.threshold);
		benchmark::RegisterBenchmark(("early_stop" + suffix).c_str(), [signers, e](benchmark::State &state) {
			count_signatures(state, *signers, e.n, e.m, e.threshold, key_order::first_found);
		})->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("full_count" + suffix).c_str(), [signers, e](benchmark::State &state) {
			count_in_full(state, *signers, e.n, e.m, key_order::first_found);
		})->Unit(benchmark::kMillisecond);
	}
}
