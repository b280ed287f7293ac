// Runs a fuzz target over saved inputs without libFuzzer, so that the seed
// corpus and every input that once crashed stay regression tests of the
// ordinary and the sanitized builds. Arguments are files or directories.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

static std::vector<fs::path> inputs_of(const char *argument)
{
	std::vector<fs::path> inputs;
	fs::path path(argument);
	if (fs::is_directory(path)) {
		for (const auto &entry : fs::directory_iterator(path)) {
			if (entry.is_regular_file())
				inputs.push_back(entry.path());
		}
		std::sort(inputs.begin(), inputs.end());
	} else {
		inputs.push_back(path);
	}
	return inputs;
}

int main(int argc, char **argv)
{
	size_t replayed = 0;
	for (int i = 1; i < argc; i++) {
		for (const fs::path &input : inputs_of(argv[i])) {
			std::ifstream file(input, std::ios::binary);
			if (!file) {
				std::fprintf(stderr, "cannot read %s\n", input.c_str());
				return 1;
			}
			std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
						   std::istreambuf_iterator<char>());
			LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
			replayed++;
		}
	}
	// An empty corpus would make this test pass without testing anything.
	if (replayed == 0) {
		std::fputs("no inputs to replay\n", stderr);
		return 1;
	}
	std::printf("replayed %zu inputs\n", replayed);
	return 0;
}
