// The main of a GoogleTest program whose cases need libraries preloaded:
// TEST_PRELOADS, a list of paths separated by ':', fixed when the program is
// built. It starts itself again with them in LD_PRELOAD, so that a run by
// hand, the discovery of its cases and a run under ctest all get them, and
// no list of environment entries has to pass through CMake's lists. The
// second start puts LD_PRELOAD back as the first found it, so that the
// helpers a case starts (the scripted mirror, a 64-bit Python beside a
// 32-bit test) load none of them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Set for the second start: LD_PRELOAD as the first found it.
const char OUTER_PRELOAD[] = "VANTREL_TEST_OUTER_LD_PRELOAD";

std::string joined(const char *first, const char *separator, const char *rest)
{
	return rest && *rest ? std::string(first) + separator + rest : std::string(first);
}

[[noreturn]] void start_again_with_preloads(char **argv)
{
	const char *outer = getenv("LD_PRELOAD");
	setenv(OUTER_PRELOAD, outer ? outer : "", 1);
	setenv("LD_PRELOAD", joined(TEST_PRELOADS, ":", outer).c_str(), 1);
	// A sanitized program refuses libraries loaded before its runtime.
	setenv("ASAN_OPTIONS", joined("verify_asan_link_order=0", ":", getenv("ASAN_OPTIONS")).c_str(), 1);
	// By its own name, which an emulator running the program (qemu-user
	// behind binfmt_misc) gives for /proc/self/exe, so that it runs under
	// the emulator again.
	char self[4096];
	const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length > 0) {
		self[length] = '\0';
		execv(self, argv);
	}
	perror("cannot start again with the test doubles preloaded");
	_exit(1);
}

// The loader only warns about a preload it cannot load (missing, or of
// another architecture) and goes on without it.
bool every_preload_loaded()
{
	const std::string list = TEST_PRELOADS;
	bool all = true;
	for (size_t start = 0; start < list.size();) {
		size_t end = list.find(':', start);
		if (end == std::string::npos)
			end = list.size();
		const std::string path = list.substr(start, end - start);
		void *loaded = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
		if (loaded) {
			dlclose(loaded);
		} else {
			fprintf(stderr, "test double not preloaded: %s\n", path.c_str());
			all = false;
		}
		start = end + 1;
	}
	return all;
}

} // namespace

int main(int argc, char **argv)
{
	const char *outer = getenv(OUTER_PRELOAD);
	if (!outer)
		start_again_with_preloads(argv);
	if (*outer)
		setenv("LD_PRELOAD", outer, 1);
	else
		unsetenv("LD_PRELOAD");
	unsetenv(OUTER_PRELOAD);
	if (!every_preload_loaded())
		return 1;

	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
