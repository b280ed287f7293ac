#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "manifest/manifest_verdict.h"
#include "manifest_support.h"
#include "util/decode_hex.h"
#include "util/results.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Not fetched; it only has to turn up in the warnings.
const char *const URL = "http://mirror.test//vantrel.manifest";

// Output of a shell command, its trailing newline removed; empty when it
// failed.
std::string run(const std::string &command)
{
	std::string output;
	FILE *pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return output;
	char buffer[256];
	size_t n;
	while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
		output.append(buffer, n);
	// pclose gives the status of the command. Partial output of a failed one is thrown away, so
	// the callers' length checks catch it.
	if (pclose(pipe) != 0)
		return "";
	while (!output.empty() && output.back() == '\n')
		output.pop_back();
	return output;
}

// The secret stays in a file that is fed to the tools on standard input; only the public half is
// kept in memory, as 64 hex digits.
struct signer {
	std::string secret_file;
	std::string public_hex;
};

// Keys and signatures come from Debian's ecdsautils, an independent
// implementation of the same scheme. The keys are made by the first case
// that runs, not in SetUpTestSuite: GoogleTest reports every case of a
// suite whose SetUpTestSuite failed as skipped, and a signing tool that
// cannot run must fail them.
class Signed : public testing::Test {
protected:
	void SetUp() override
	{
		if (directory.empty()) {
			char pattern[] = "/tmp/vantrel-verdict-XXXXXX";
			ASSERT_NE(mkdtemp(pattern), nullptr);
			directory = pattern;
			for (int i = 0; i < 3; i++) {
				signer s;
				s.secret_file = directory + "/secret" + std::to_string(i);
				ASSERT_EQ(run(std::string(ECDSAKEYGEN) + " -s > " + s.secret_file), "");
				s.public_hex = run(std::string(ECDSAKEYGEN) + " -p < " + s.secret_file);
				ASSERT_EQ(s.public_hex.size(), 64u) << ECDSAKEYGEN << " made no public key";
				signers.push_back(s);
			}
		}
		ASSERT_EQ(signers.size(), 3u) << "the keys could not be made with " << ECDSAKEYGEN;
	}
	static void TearDownTestSuite()
	{
		if (!directory.empty())
			run("rm -rf '" + directory + "'");
		directory.clear();
		signers.clear();
	}

	// The signed part as ecdsasign sees it: every line with its newline.
	static std::string sign(const std::string &signed_part, size_t who)
	{
		// One file, rewritten for each signature.
		const std::string document = directory + "/document";
		// Binary mode, since a single converted byte would change what is signed.
		FILE *file = fopen(document.c_str(), "wb");
		fwrite(signed_part.data(), 1, signed_part.size(), file);
		fclose(file);
		std::string signature = run(std::string(ECDSASIGN) + " " + document + " < " +
					    signers[who].secret_file);
		// 64 bytes in hex. This is a non-fatal check because gtest's ASSERT macros cannot be used
		// in a function that returns a value.
		EXPECT_EQ(signature.size(), 128u);
		return signature;
	}

	// Keeps the order of the numbers given, which decides the order in which the keys are tried.
	static std::vector<ecc_25519_work_t> keys_of(const std::vector<size_t> &who)
	{
		std::vector<ecc_25519_work_t> keys;
		for (size_t i : who) {
			ecc_int256_t packed;
			ecc_25519_work_t key;
			EXPECT_TRUE(decode_hex(packed.p, signers[i].public_hex.c_str(), 32));
			// Turns the 32-byte packed form into the working form that the verify functions take.
			EXPECT_TRUE(ecc_25519_load_packed_legacy(&key, &packed));
			keys.push_back(key);
		}
		return keys;
	}

	// Feeds the signed lines, the separator and the signatures.
	static void feed_manifest(fresh_manifest &m, const std::string &signed_part,
				  const std::vector<std::string> &signatures)
	{
		size_t start = 0;
		while (start < signed_part.size()) {
			// Every line of signed_part must end with a newline. Without one, find returns npos,
			// end + 1 wraps to 0 and the loop starts over.
			size_t end = signed_part.find('\n', start);
			// The newline is cut off here and put back by the parser, so the stored text equals
			// signed_part byte for byte.
			m.feed(signed_part.substr(start, end - start));
			start = end + 1;
		}
		m.feed("---");
		for (const auto &signature : signatures)
			m.feed(signature);
	}

	static std::string directory;
	static std::vector<signer> signers;
};

std::string Signed::directory;
std::vector<signer> Signed::signers;

const std::string HEADER = "FORMAT=1\n"
			   "DATE=2024-05-01 12:00:00+02:00\n"
			   "EXPIRES=2024-05-08 12:00:00+02:00\n";
// Supported format and dates in order, so with this text the signatures alone decide. It must stay
// below HEADER, which has to be initialized first.
const std::string GOOD = HEADER + "package foo 1.0\n";

struct content_case {
	const char *name;
	std::string signed_part;
	// Indexes into signers, as in trusted: who signed, and whose keys the settings hold.
	std::vector<size_t> signed_by;
	std::vector<size_t> trusted;
	unsigned long threshold;
	int result;
	// The complete stderr output; empty when nothing may be printed.
	std::string warning;
};

std::string warning(const std::string &text)
{
	return "vantrel-fetch: warning: " + text + "\n";
}

std::string too_few(int count, int required)
{
	return warning("manifest " + std::string(URL) + " only carried " + std::to_string(count) +
		       " valid signatures, " + std::to_string(required) + " are required");
}

TEST_F(Signed, ContentRulesInTheirOrder)
{
	const std::string url(URL);
	const std::string no_format = "DATE=2024-05-01 12:00:00+02:00\n"
				      "EXPIRES=2024-05-08 12:00:00+02:00\n";
	// The signatures are judged first, then FORMAT, then the presence of both dates, then their
	// order. Several rows break two rules and must report only the earlier one: without FORMAT and
	// with one signature of two, the shortage is reported. In the row with equal dates, 12:00 at
	// +02:00 and 10:00 at +00:00 are the same instant, so EXPIRES has to be strictly later.
	const content_case cases[] = {
		{"threshold met", GOOD, {0, 1}, {0, 1, 2}, 2, RESULT_VERIFIED, ""},
		{"count above threshold", GOOD, {0, 1, 2}, {0, 1, 2}, 1, RESULT_VERIFIED, ""},
		{"threshold not met", GOOD, {0, 1}, {0, 1, 2}, 3, RESULT_REJECTED, too_few(2, 3)},
		{"untrusted signer", GOOD, {0, 2}, {0, 1}, 2, RESULT_REJECTED, too_few(1, 2)},
		{"no keys", GOOD, {0}, {}, 1, RESULT_REJECTED, too_few(0, 1)},
		{"no signatures", GOOD, {}, {0}, 1, RESULT_REJECTED, too_few(0, 1)},
		{"signatures before FORMAT", no_format, {0}, {0}, 2, RESULT_REJECTED, too_few(1, 2)},
		{"unsupported FORMAT", "FORMAT=2\n" + no_format, {0}, {0}, 1, RESULT_REJECTED,
		 warning("manifest " + url + " has no or an unsupported FORMAT (supported: 1)")},
		{"FORMAT before DATE", "EXPIRES=2024-05-08 12:00:00+02:00\n", {0}, {0}, 1,
		 RESULT_REJECTED,
		 warning("manifest " + url + " has no or an unsupported FORMAT (supported: 1)")},
		{"missing DATE", "FORMAT=1\nEXPIRES=2024-05-08 12:00:00+02:00\n", {0}, {0}, 1,
		 RESULT_REJECTED, warning("manifest " + url + " is missing DATE or EXPIRES")},
		{"missing EXPIRES before their order", "FORMAT=1\nDATE=2024-05-08 12:00:00+02:00\n",
		 {0}, {0}, 1, RESULT_REJECTED, warning("manifest " + url + " is missing DATE or EXPIRES")},
		{"DATE equal to EXPIRES",
		 "FORMAT=1\nDATE=2024-05-01 12:00:00+02:00\nEXPIRES=2024-05-01 10:00:00+00:00\n", {0},
		 {0}, 1, RESULT_REJECTED, warning("manifest " + url + " has EXPIRES before DATE")},
		{"EXPIRES before DATE",
		 "FORMAT=1\nEXPIRES=2024-05-01 12:00:00+02:00\nDATE=2024-05-08 12:00:00+02:00\n", {0},
		 {0}, 1, RESULT_REJECTED, warning("manifest " + url + " has EXPIRES before DATE")},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> signatures;
		for (size_t who : c.signed_by)
			signatures.push_back(sign(c.signed_part, who));
		std::vector<ecc_25519_work_t> keys = keys_of(c.trusted);
		// Filled by position: the threshold comes first, the number of keys and the pointer to
		// them last. The settings only point at keys, so the vector must outlive them.
		const fetch_settings settings = {c.threshold, 0, nullptr, keys.size(), keys.data()};

		fresh_manifest m;
		feed_manifest(m, c.signed_part, signatures);
		CaptureStderr();
		EXPECT_EQ(check_manifest_content(URL, &m.state, &settings), c.result);
		EXPECT_EQ(GetCapturedStderr(), c.warning);
	}
}

TEST_F(Signed, WithoutSeparatorItIsNoManifest)
{
	std::vector<ecc_25519_work_t> keys = keys_of({0});
	const fetch_settings settings = {1, 0, nullptr, keys.size(), keys.data()};
	fresh_manifest m;
	// Without "---" the signature is just another line of signed text, and the result is
	// RESULT_NO_MANIFEST rather than a rejection.
	m.feed_all({"FORMAT=1", sign(GOOD, 0)});
	CaptureStderr();
	EXPECT_EQ(check_manifest_content(URL, &m.state, &settings), RESULT_NO_MANIFEST);
	EXPECT_EQ(GetCapturedStderr(),
		  warning(std::string(URL) + " is not a manifest (no \"---\" line)"));
}

TEST_F(Signed, SignaturesCoverTheExactSignedBytes)
{
	std::vector<ecc_25519_work_t> keys = keys_of({0, 1});
	const fetch_settings settings = {1, 0, nullptr, keys.size(), keys.data()};
	// Made once over GOOD and used for each row, so only the bytes fed differ.
	const std::string signature = sign(GOOD, 0);
	const struct {
		const char *name;
		std::string signed_part;
		size_t valid;
	} cases[] = {
		{"as signed", GOOD, 1},
		{"one byte changed", HEADER + "package foo 1.1\n", 0},
		{"carriage return added", HEADER + "package foo 1.0\r\n", 0},
		{"line added", GOOD + "\n", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fresh_manifest m;
		feed_manifest(m, c.signed_part, {signature});
		uint8_t digest[ECDSA_SHA256_HASH_SIZE];
		// Finishes the state's own hash in place; nothing more may be fed to this manifest
		// afterwards.
		ecdsa_sha256_final(&m.state.hash_state, digest);
		EXPECT_EQ(count_valid_signatures(digest, &m.state, &settings), c.valid);
	}
}

TEST_F(Signed, CountOverTheDigestGiven)
{
	std::vector<ecc_25519_work_t> keys = keys_of({0, 1, 2});
	// The threshold is above the two signatures given, so the count cannot stop early.
	const fetch_settings settings = {3, 0, nullptr, keys.size(), keys.data()};
	fresh_manifest m;
	CaptureStderr();
	// The line in the middle is garbage and is not stored, which leaves two signatures.
	feed_manifest(m, GOOD, {sign(GOOD, 2), "not a signature", sign(GOOD, 0)});
	GetCapturedStderr();

	const std::string digest = sha256_of(GOOD);
	EXPECT_EQ(count_valid_signatures(reinterpret_cast<const uint8_t *>(digest.data()), &m.state,
					 &settings),
		  2u);
	// Same manifest, other digest: the count must go by the digest it is handed and not by the
	// hash kept in the state.
	const std::string other = sha256_of("FORMAT=1\n");
	EXPECT_EQ(count_valid_signatures(reinterpret_cast<const uint8_t *>(other.data()), &m.state,
					 &settings),
		  0u);
}

// The library's steps, recording which signature each prepare was given and
// how many verifies were made.
struct step_log {
	// One copy of the signature bytes for each prepare, in the order of the calls.
	std::vector<std::vector<uint8_t>> prepared;
	size_t verifies = 0;
};
// Global because the step functions get no argument through which a test could pass its own log.
step_log steps_taken;

void counted_prepare(ecdsa_verify_context_t *ctx, const ecc_int256_t *hash,
		     const ecdsa_signature_t *signature)
{
	const auto *bytes = reinterpret_cast<const uint8_t *>(signature);
	steps_taken.prepared.emplace_back(bytes, bytes + sizeof *signature);
	// Passes the work on to the library, so recording does not change the outcome.
	ecdsa_verify_prepare_legacy(ctx, hash, signature);
}

bool counted_verify(const ecdsa_verify_context_t *ctx, const ecc_25519_work_t *pubkey)
{
	steps_taken.verifies++;
	return ecdsa_verify_legacy(ctx, pubkey);
}

// What the library's list function counts over every signature of M.
size_t list_count(const manifest_state &m, const std::string &digest,
		  std::vector<ecc_25519_work_t> &keys)
{
	ecc_int256_t hash;
	// The digest string holds raw bytes, not hex, and must have at least 32 of them.
	memcpy(hash.p, digest.data(), sizeof hash.p);
	std::vector<ecdsa_verify_context_t> contexts(m.signature_count);
	for (size_t i = 0; i < m.signature_count; i++) {
		ecdsa_signature_t signature;
		memcpy(&signature, m.signatures[i], sizeof signature);
		ecdsa_verify_prepare_legacy(&contexts[i], &hash, &signature);
	}
	// This function takes no threshold, so its count can be higher than the one under test.
	return ecdsa_verify_list_legacy(contexts.data(), contexts.size(), keys.data(), keys.size());
}

TEST_F(Signed, CountStopsAtTheThresholdAndAgreesWithTheList)
{
	// A signer number, or OTHER: signer 0's signature over other text.
	constexpr size_t OTHER = 99;
	// A key that has verified one signature is not tried again, so duplicates cannot count twice,
	// and nothing is prepared once the threshold is reached.
	const struct {
		const char *name;
		std::vector<size_t> signed_by;
		std::vector<size_t> trusted;
		unsigned long threshold;
		size_t list;
		size_t count;
		// signatures prepared (the first ones, in manifest order) and
		// verifies made
		size_t prepares;
		// With signers 1, 1, 1 and keys 0, 1 the first signature fails under key 0 and verifies
		// under key 1. The other two are tried under key 0 alone, which makes 2 + 1 + 1 = 4. With
		// keys 2, 1, 0 and signers 0, 1, 2 it is 3 + 2 + 1 = 6.
		size_t verifies;
	} cases[] = {
		{"more valid than required", {0, 1, 2}, {0, 1, 2}, 2, 3, 2, 2, 2},
		{"threshold on the last signature", {0, 1, 2}, {0, 1, 2}, 3, 3, 3, 3, 3},
		{"a later key verifies", {1, 0, 2}, {0, 1, 2}, 1, 3, 1, 1, 2},
		{"duplicate before the second signer", {0, 0, 1}, {0, 1}, 2, 2, 2, 3, 3},
		{"duplicates only", {1, 1, 1}, {0, 1}, 2, 1, 1, 3, 4},
		{"untrusted signer first", {2, 0, 1}, {0, 1}, 2, 2, 2, 3, 4},
		{"trusted key, other text", {OTHER, 0}, {0}, 1, 1, 1, 2, 2},
		{"each signature's key last", {0, 1, 2}, {2, 1, 0}, 3, 3, 3, 3, 6},
		{"falls short", {0, 1}, {0, 1, 2}, 3, 2, 2, 2, 2},
		{"falls short, untrusted", {0, 2}, {0, 1}, 2, 1, 1, 2, 2},
		{"no signatures", {}, {0}, 1, 0, 0, 0, 0},
	};
	const std::string digest = sha256_of(GOOD);
	const signature_steps counted = {counted_prepare, counted_verify};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> signatures;
		for (size_t who : c.signed_by)
			signatures.push_back(who == OTHER ? sign(HEADER, 0) : sign(GOOD, who));
		std::vector<ecc_25519_work_t> keys = keys_of(c.trusted);
		const fetch_settings settings = {c.threshold, 0, nullptr, keys.size(), keys.data()};
		fresh_manifest m;
		feed_manifest(m, GOOD, signatures);
		// The signature lines must all have been stored, because the prepare check below compares
		// them by index.
		ASSERT_EQ(m.state.signature_count, signatures.size());

		const size_t listed = list_count(m.state, digest, keys);
		EXPECT_EQ(listed, c.list);
		// Drops the steps of the previous row.
		steps_taken = step_log();
		const size_t count = count_valid_signatures_with(
			&counted, reinterpret_cast<const uint8_t *>(digest.data()), &m.state, &settings);
		EXPECT_EQ(count, c.count);
		// Three valid signatures with a threshold of 2 give 2; two with a threshold of 3 give 2 as
		// well.
		EXPECT_EQ(count, std::min<size_t>(listed, c.threshold));

		// Fatal, since the loop below indexes the recorded signatures.
		ASSERT_EQ(steps_taken.prepared.size(), c.prepares);
		for (size_t i = 0; i < c.prepares; i++)
			EXPECT_EQ(memcmp(steps_taken.prepared[i].data(), m.state.signatures[i], 64), 0)
				<< "prepare " << i << " was given another signature";
		EXPECT_EQ(steps_taken.verifies, c.verifies);
		// The ordinary entry point, without recorded steps, must reach the same number.
		EXPECT_EQ(count_valid_signatures(reinterpret_cast<const uint8_t *>(digest.data()),
						 &m.state, &settings),
			  count);
	}
}

// A library that verifies every signature under every key, as
// libecdsautil before 0.4.1 did for a signature with r or s zero.
void accepting_prepare(ecdsa_verify_context_t *, const ecc_int256_t *, const ecdsa_signature_t *signature)
{
	// The context is left unset, which is fine here because accepting_verify does not look at it.
	const auto *bytes = reinterpret_cast<const uint8_t *>(signature);
	steps_taken.prepared.emplace_back(bytes, bytes + sizeof *signature);
}

bool accepting_verify(const ecdsa_verify_context_t *, const ecc_25519_work_t *)
{
	return true;
}

// Little-endian, as libuecc keeps its integers.
std::string hex_le(const ecc_int256_t &value)
{
	return hex_of(std::vector<uint8_t>(value.p, value.p + sizeof value.p));
}

TEST_F(Signed, ZeroROrSCountsForNoKeyEvenWhereTheLibraryWouldAcceptIt)
{
	ecc_int256_t one{}, order = ecc_25519_gf_order, twice_order;
	one.p[0] = 1;
	// 2q still fits in 256 bits
	unsigned carry = 0;
	// Doubles the order byte by byte from the low end: a byte of 0xed gives 0x1da, so 0xda is
	// stored and 1 is carried into the next byte.
	for (size_t i = 0; i < sizeof order.p; i++) {
		carry += 2u * order.p[i];
		twice_order.p[i] = static_cast<uint8_t>(carry);
		carry >>= 8;
	}
	// Each is 64 digits long, so any two joined, r first and then s, make a full signature line.
	const std::string zero(64, '0'), q = hex_le(order), q2 = hex_le(twice_order), unit = hex_le(one);
	// The order and its double are zero modulo the order, so they must be refused like a plain
	// zero. The last row shows that the accepting steps do count a signature once r and s are both
	// nonzero.
	const struct {
		const char *name;
		std::string signature;
		size_t count;
	} cases[] = {
		{"r and s zero", zero + zero, 0},
		{"r zero", zero + unit, 0},
		{"s zero", unit + zero, 0},
		{"r the group order", q + unit, 0},
		{"s twice the group order", unit + q2, 0},
		{"neither zero", unit + unit, 1},
	};
	const signature_steps accepting = {accepting_prepare, accepting_verify};
	std::vector<ecc_25519_work_t> keys = keys_of({0, 1, 2});
	const std::string digest = sha256_of(GOOD);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// one line per trusted key: enough for any threshold they allow
		const fetch_settings settings = {3, 0, nullptr, keys.size(), keys.data()};
		fresh_manifest m;
		// Three copies, because each counted line uses up one key: the accepting steps then give 3
		// for a good signature, and a bad one must still give 0.
		feed_manifest(m, GOOD, {c.signature, c.signature, c.signature});
		ASSERT_EQ(m.state.signature_count, 3u);
		steps_taken = step_log();
		EXPECT_EQ(count_valid_signatures_with(&accepting,
						      reinterpret_cast<const uint8_t *>(digest.data()),
						      &m.state, &settings),
			  3 * c.count);
		// A zero r or s has to be caught before prepare is called, not after the library has
		// answered.
		EXPECT_EQ(steps_taken.prepared.size(), 3 * c.count) << "the library was asked";
	}
}

TEST(CheckManifestTime, ExpiryAgainstNow)
{
	// Only the two times are filled in; the check works without the flags that say they are valid.
	manifest_state state = {};
	state.date = 1000;
	state.expires = 2000;
	// The moment of expiry itself is still accepted: 2000 passes and 2001 does not. The largest
	// possible time must also come out as expired.
	const struct {
		int64_t now;
		int result;
		std::string warning;
	} cases[] = {
		{1000, RESULT_VERIFIED, ""},
		{1500, RESULT_VERIFIED, ""},
		{2000, RESULT_VERIFIED, ""},
		{2001, RESULT_REJECTED, warning("manifest " + std::string(URL) + " expired")},
		{INT64_MAX, RESULT_REJECTED, warning("manifest " + std::string(URL) + " expired")},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.now);
		CaptureStderr();
		EXPECT_EQ(check_manifest_time(URL, &state, c.now), c.result);
		EXPECT_EQ(GetCapturedStderr(), c.warning);
	}
}

} // namespace
