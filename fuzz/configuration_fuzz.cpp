// The tool's reading of its configuration on the real libuci. The input is
// the file of the package vantrel, then, after a line "==> kestrune <==",
// the file of the package kestrune (which without that line does not
// exist). Both go into a directory of their own that the context is
// pointed at, and the run reads them as the tool does: the site settings
// with their warnings, the mirrors, the threshold and the keys with their
// fallback to the kestrune branch, the keys loaded and the threshold
// test. The process ends on a configuration error; exit is wrapped at link
// time, and while a run is under way it returns here instead.
//
// The run must agree with what a plain lenient uci_load of the same files
// and the documented rules give (configuration_model.h): the same trees,
// the same mirrors, threshold and key texts, or the same error in the same
// step; kestrune loaded only where the branch was needed. Every message
// must be one printable line of a known kind, warnings about a file's
// problems must come exactly where it does not read strictly, with line
// numbers that grow and stay in the file, and each of the readings spent
// on them must be paid for by a warning.
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/configured_mirrors.h"
#include "cli/site_settings.h"
#include "cli/trust_set.h"
#include "cli/trust_sources.h"
#include "configuration_model.h"
#include "fuzz_check.h"
#include "util/results.h"

// In the sanitized builds memory that a step ending the process leaves to
// the exit, as the tool does, must not count as a leak; other builds have
// no leak checker.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));
// A sanitizer's report of a fault in the tool must not go where the
// tool's messages are taken.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace {

// The tool names at most this many problems of one file, then says in one
// more line why it names no more.
constexpr size_t WARNED_PROBLEMS_LIMIT = 10;

// libuci doubles its line buffer for each line it reads in which a NUL
// byte follows other bytes (uci_getln measures what fgets read with
// strlen), so that 26 such lines ask for 2 GiB, and a file with 40 of
// them makes uci_load fail for want of memory: a fault of the library
// that would stop every run here. Inputs with more are not read.
constexpr size_t NUL_LINES_LIMIT = 12;

const char KESTRUNE_MARKER[] = "==> kestrune <==\n";
const char WARNING_PREFIX[] = "vantrel-fetch: warning: ";
const char ERROR_PREFIX[] = "vantrel-fetch: error: ";

struct exit_hook {
	jmp_buf return_point;
	bool armed;
	int status;
} hook;

// The product's uci_import calls, all of them readings for warnings.
struct readings {
	size_t vantrel, kestrune, other;
} imports;

} // namespace

extern "C" {
[[noreturn]] void __real_exit(int status);
int __real_uci_import(uci_context *ctx, FILE *stream, const char *name, uci_package **package,
		      bool single);

[[noreturn]] void __wrap_exit(int status)
{
	if (!hook.armed)
		__real_exit(status);
	hook.armed = false;
	hook.status = status;
	longjmp(hook.return_point, 1);
}

int __wrap_uci_import(uci_context *ctx, FILE *stream, const char *name, uci_package **package,
		      bool single)
{
	if (strcmp(name, "vantrel") == 0)
		imports.vantrel++;
	else if (strcmp(name, "kestrune") == 0)
		imports.kestrune++;
	else
		imports.other++;
	return __real_uci_import(ctx, stream, name, package, single);
}
}

namespace {

// The configuration directory, an empty one for libuci's saved changes,
// and the file that takes the messages.
struct workspace {
	std::string root, config, empty, vantrel, kestrune;
	int messages;
};

size_t lines_with_nul(std::string_view input)
{
	size_t lines = 0;
	for (size_t at = input.find('\0'); at != input.npos;) {
		lines++;
		const size_t line_end = input.find('\n', at);
		if (line_end == input.npos)
			break;
		at = input.find('\0', line_end);
	}
	return lines;
}

void remove_workspace();

const workspace &work()
{
	static workspace w;
	if (!w.root.empty())
		return w;
	// libuci also applies saved changes from its default directory, which
	// the context keeps however its save directory is set.
	struct stat st;
	for (const char *saved : {"/tmp/.uci/vantrel", "/tmp/.uci/kestrune"}) {
		if (stat(saved, &st) == 0) {
			dprintf(fuzz_report_fd, "%s exists and would change every reading\n", saved);
			abort();
		}
	}
	char root[] = "/tmp/vantrel-configuration-fuzz.XXXXXX";
	FUZZ_REQUIRE(mkdtemp(root) != nullptr);
	w.root = root;
	w.config = w.root + "/config";
	w.empty = w.root + "/empty";
	FUZZ_REQUIRE(mkdir(w.config.c_str(), 0700) == 0 && mkdir(w.empty.c_str(), 0700) == 0);
	w.vantrel = w.config + "/vantrel";
	w.kestrune = w.config + "/kestrune";
	w.messages = memfd_create("messages", 0);
	FUZZ_REQUIRE(w.messages >= 0);
	if (__sanitizer_set_report_fd)
		__sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(fuzz_report_fd)));
	atexit(remove_workspace);
	return w;
}

void remove_workspace()
{
	const workspace &w = work();
	unlink(w.vantrel.c_str());
	unlink(w.kestrune.c_str());
	rmdir(w.config.c_str());
	rmdir(w.empty.c_str());
	rmdir(w.root.c_str());
}

void write_file(const std::string &path, std::string_view bytes)
{
	FILE *file = fopen(path.c_str(), "wb");
	FUZZ_REQUIRE(file != nullptr);
	FUZZ_REQUIRE(fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
	FUZZ_REQUIRE(fclose(file) == 0);
}

// Writes the package files the input holds; false when it has no
// kestrune file.
bool write_packages(std::string_view input)
{
	const workspace &w = work();
	std::string_view vantrel = input;
	size_t marker = std::string_view::npos;
	if (input.substr(0, sizeof KESTRUNE_MARKER - 1) == KESTRUNE_MARKER)
		marker = 0;
	else if (size_t at = input.find(std::string("\n") + KESTRUNE_MARKER); at != input.npos)
		marker = at + 1;
	if (marker != std::string_view::npos)
		vantrel = input.substr(0, marker);
	write_file(w.vantrel, vantrel);
	if (marker == std::string_view::npos) {
		FUZZ_REQUIRE(unlink(w.kestrune.c_str()) == 0 || errno == ENOENT);
		return false;
	}
	write_file(w.kestrune, input.substr(marker + sizeof KESTRUNE_MARKER - 1));
	return true;
}

// The package files of the workspace and nothing else: no override
// directory (an empty name turns it off; a set one uci_free_context would
// not free) and an empty directory for saved changes.
void point_at_workspace(uci_context *ctx)
{
	const workspace &w = work();
	FUZZ_REQUIRE(uci_set_confdir(ctx, w.config.c_str()) == UCI_OK);
	FUZZ_REQUIRE(uci_set_conf2dir(ctx, "") == UCI_OK);
	FUZZ_REQUIRE(uci_set_savedir(ctx, w.empty.c_str()) == UCI_OK);
}

uci_context *new_context(bool strict)
{
	uci_context *ctx = uci_alloc_context();
	FUZZ_REQUIRE(ctx != nullptr);
	if (!strict)
		ctx->flags = static_cast<uci_flags>(ctx->flags & ~UCI_FLAG_STRICT);
	point_at_workspace(ctx);
	return ctx;
}

uci_package *loaded_package(uci_context *ctx, const char *name)
{
	uci_element *e;
	uci_foreach_element(&ctx->root, e) {
		if (strcmp(e->name, name) == 0)
			return uci_to_package(e);
	}
	return nullptr;
}

// The whole tree written out, every string with its length, so that two
// trees compare as texts.
std::string describe(uci_package *package)
{
	std::string text;
	auto add = [&text](const char *kind, const char *value) {
		text += kind;
		text += std::to_string(strlen(value)) + ":" + value + "\n";
	};
	uci_element *s;
	uci_foreach_element(&package->sections, s) {
		uci_section *section = uci_to_section(s);
		add(section->anonymous ? "anonymous " : "section ", s->name);
		add("type ", section->type);
		uci_element *o;
		uci_foreach_element(&section->options, o) {
			uci_option *option = uci_to_option(o);
			add("option ", o->name);
			if (option->type == UCI_TYPE_STRING) {
				add("string ", option->v.string);
				continue;
			}
			uci_element *item;
			uci_foreach_element(&option->v.list, item)
				add("item ", item->name);
		}
	}
	return text;
}

// The tool's run, kept outside the stack that exit jumps out of.
struct product_run {
	uci_context *ctx;
	config_step step;
	bool exited;
	bool leaks_ignored;
	fetch_settings settings;
	const char **key_texts;
	size_t key_text_count;
	std::vector<std::string> texts_read;
} run;

void ignore_leaks(bool ignore)
{
	if (!__lsan_disable || ignore == run.leaks_ignored)
		return;
	if (ignore)
		__lsan_disable();
	else
		__lsan_enable();
	run.leaks_ignored = ignore;
}

// main's steps, up to where the downloads would begin.
void read_configuration(const config_expectation &expected)
{
	run.step = config_step::site;
	uci_section *site = load_site_settings(run.ctx);
	run.step = config_step::mirrors;
	read_configured_mirrors(run.ctx, site, &run.settings);
	// exit leaves the array of key texts to the process's end
	run.step = config_step::trust;
	ignore_leaks(expected.failing_step == config_step::trust);
	run.key_texts = read_trust_sources(run.ctx, site, &run.settings, &run.key_text_count);
	ignore_leaks(false);
	for (size_t i = 0; i < run.key_text_count; i++)
		run.texts_read.push_back(run.key_texts[i] ? run.key_texts[i] : "(null)");
	run.step = config_step::keys;
	load_public_keys(run.key_texts, run.key_text_count, &run.settings);
	free(run.key_texts);
	run.key_texts = nullptr;
	require_enough_keys(&run.settings);
	run.step = config_step::none;
}

// Runs the tool's reading with standard error going to the message file;
// returns what it wrote there.
std::string run_product(const config_expectation &expected)
{
	const workspace &w = work();
	run = product_run{};
	imports = readings{};
	FUZZ_REQUIRE(ftruncate(w.messages, 0) == 0 && lseek(w.messages, 0, SEEK_SET) == 0);
	const int saved_stderr = dup(STDERR_FILENO);
	FUZZ_REQUIRE(saved_stderr >= 0 && dup2(w.messages, STDERR_FILENO) == STDERR_FILENO);

	run.ctx = open_uci_context();
	point_at_workspace(run.ctx);
	if (setjmp(hook.return_point) == 0) {
		hook.armed = true;
		read_configuration(expected);
		hook.armed = false;
	} else {
		run.exited = true;
		ignore_leaks(false);
	}

	FUZZ_REQUIRE(dup2(saved_stderr, STDERR_FILENO) == STDERR_FILENO);
	close(saved_stderr);
	const off_t length = lseek(w.messages, 0, SEEK_CUR);
	std::string messages(size_t(length), '\0');
	FUZZ_REQUIRE(pread(w.messages, messages.data(), messages.size(), 0) == length);
	return messages;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
	return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix)
{
	return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

size_t lines_of(const std::string &path)
{
	FILE *file = fopen(path.c_str(), "rb");
	if (!file)
		return 0;
	size_t lines = 0;
	int c, last = '\n';
	while ((c = getc(file)) != EOF) {
		lines += c == '\n';
		last = c;
	}
	fclose(file);
	return lines + (last != '\n');
}

// The warnings about the problems of one file.
struct problem_warnings {
	const std::string &path;
	size_t lines;
	size_t problems = 0;
	// a line that says why no more problems are named
	bool closed = false;
	long last_line = 0;

	// false when LINE is about another file
	bool take(std::string_view line)
	{
		if (!starts_with(line, path + " "))
			return false;
		std::string_view rest = line.substr(path.size() + 1);
		FUZZ_REQUIRE(!closed);
		if (!starts_with(rest, "line ")) {
			closed = true;
			FUZZ_REQUIRE(problems > 0);
			return true;
		}
		const std::string number(rest.substr(5));
		char *end = nullptr;
		const long at = strtol(number.c_str(), &end, 10);
		FUZZ_REQUIRE(at > last_line && size_t(at) <= lines);
		FUZZ_REQUIRE(starts_with(end, ": ") && end[2] != '\0');
		last_line = at;
		problems++;
		FUZZ_REQUIRE(problems <= WARNED_PROBLEMS_LIMIT);
		return true;
	}

	size_t count() const { return problems + closed; }
};

struct message_counts {
	size_t unknown_options = 0;
	size_t skipped_keys = 0;
	bool has_error = false;
	std::string error;
};

void report_message(std::string_view line)
{
	dprintf(fuzz_report_fd, "message: %.*s\n", int(line.size()), line.data());
}

message_counts read_messages(const std::string &messages, problem_warnings &site_file,
			     problem_warnings &kestrune_file)
{
	for (const char c : messages) {
		if (c != '\n' && (c < 0x20 || c > 0x7e)) {
			report_message(messages);
			FUZZ_REQUIRE(!"a message carries a byte that is not printable");
		}
	}
	FUZZ_REQUIRE(messages.empty() || messages.back() == '\n');

	message_counts counts;
	std::string_view rest = messages;
	while (!rest.empty()) {
		const std::string_view line = rest.substr(0, rest.find('\n'));
		rest.remove_prefix(line.size() + 1);
		// the error ends the run, so nothing follows it
		FUZZ_REQUIRE(!counts.has_error);
		if (starts_with(line, ERROR_PREFIX)) {
			counts.has_error = true;
			counts.error = line.substr(sizeof ERROR_PREFIX - 1);
			continue;
		}
		if (!starts_with(line, WARNING_PREFIX)) {
			report_message(line);
			FUZZ_REQUIRE(!"a message that is neither a warning nor an error");
		}
		const std::string_view warning = line.substr(sizeof WARNING_PREFIX - 1);
		if (site_file.take(warning) || kestrune_file.take(warning))
			continue;
		if (starts_with(warning, "ignoring unknown option '") &&
		    ends_with(warning, "' in vantrel.settings")) {
			counts.unknown_options++;
		} else if ((starts_with(warning, "ignoring invalid public key entry ") ||
			    starts_with(warning, "ignoring duplicate public key entry ")) &&
			   ends_with(warning, ")")) {
			counts.skipped_keys++;
		} else {
			report_message(line);
			FUZZ_REQUIRE(!"a warning of an unknown kind");
		}
	}
	return counts;
}

// Whether the tool must warn about the problems of package NAME: it reads
// leniently but not strictly.
bool has_problems(uci_context *strict, uci_context *lenient, const char *name)
{
	uci_package *package = nullptr;
	return uci_load(strict, name, &package) == UCI_ERR_PARSE &&
	       loaded_package(lenient, name) != nullptr;
}

void release_run()
{
	free(run.settings.mirrors);
	free(run.settings.keys);
	free(run.key_texts);
	uci_free_context(run.ctx);
	run = product_run{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string_view input(reinterpret_cast<const char *>(data), size);
	if (lines_with_nul(input) > NUL_LINES_LIMIT)
		return 0;
	const workspace &w = work();
	const bool kestrune_written = write_packages(input);

	uci_context *lenient = new_context(false);
	uci_package *site = nullptr, *kestrune = nullptr;
	if (uci_load(lenient, "vantrel", &site) != UCI_OK)
		site = nullptr;
	if (uci_load(lenient, "kestrune", &kestrune) != UCI_OK)
		kestrune = nullptr;
	config_expectation expected = expect_configuration(site, kestrune);

	const std::string messages = run_product(expected);
	const bool reached_keys = expected.failing_step == config_step::none ||
				  expected.failing_step == config_step::keys;
	if (reached_keys)
		expect_enough_keys(expected, run.settings.key_count);

	// the same error in the same step, or none
	FUZZ_REQUIRE(run.exited == (expected.failing_step != config_step::none));
	uci_context *strict = new_context(true);
	problem_warnings site_file{w.vantrel, lines_of(w.vantrel)};
	problem_warnings kestrune_file{w.kestrune, kestrune_written ? lines_of(w.kestrune) : 0};
	const message_counts counts = read_messages(messages, site_file, kestrune_file);
	FUZZ_REQUIRE(counts.has_error == run.exited);
	if (run.exited) {
		FUZZ_REQUIRE(hook.status == RESULT_CONFIG_ERROR);
		FUZZ_REQUIRE(run.step == expected.failing_step);
		FUZZ_REQUIRE(counts.error == expected.error);
	}

	// what was read is what the lenient reading holds
	uci_package *read_site = loaded_package(run.ctx, "vantrel");
	FUZZ_REQUIRE((read_site != nullptr) == (site != nullptr));
	if (site)
		FUZZ_REQUIRE(describe(read_site) == describe(site));
	uci_package *read_kestrune = loaded_package(run.ctx, "kestrune");
	FUZZ_REQUIRE((read_kestrune != nullptr) == (expected.branch_consulted && kestrune != nullptr));
	if (read_kestrune)
		FUZZ_REQUIRE(describe(read_kestrune) == describe(kestrune));

	if (expected.failing_step != config_step::site && expected.failing_step != config_step::mirrors) {
		FUZZ_REQUIRE(run.settings.mirror_count == expected.mirrors.size());
		for (size_t i = 0; i < expected.mirrors.size(); i++)
			FUZZ_REQUIRE(run.settings.mirrors[i] == expected.mirrors[i]);
	}
	if (reached_keys) {
		FUZZ_REQUIRE(run.settings.threshold == expected.threshold);
		FUZZ_REQUIRE(run.texts_read == expected.key_texts);
		FUZZ_REQUIRE(run.settings.key_count <= run.key_text_count);
		FUZZ_REQUIRE(counts.skipped_keys == run.key_text_count - run.settings.key_count);
	} else {
		FUZZ_REQUIRE(counts.skipped_keys == 0);
	}
	const bool settings_read = expected.failing_step != config_step::site;
	FUZZ_REQUIRE(counts.unknown_options == (settings_read ? expected.unknown_options : 0));

	// warnings exactly about the files that were read and have problems,
	// each reading for them paid for by one of them
	FUZZ_REQUIRE((site_file.count() > 0) == has_problems(strict, lenient, "vantrel"));
	FUZZ_REQUIRE((kestrune_file.count() > 0) ==
		     (expected.branch_consulted && has_problems(strict, lenient, "kestrune")));
	FUZZ_REQUIRE(imports.vantrel <= 2 * site_file.count() + 1);
	FUZZ_REQUIRE(imports.kestrune <= 2 * kestrune_file.count() + 1);
	FUZZ_REQUIRE(imports.other == 0);

	release_run();
	uci_free_context(strict);
	uci_free_context(lenient);
	return 0;
}
