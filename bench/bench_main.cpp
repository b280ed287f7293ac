// vantrel_bench [Google Benchmark options] FIXTURE_DIR
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_cases.h"

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	// Initialize has already removed the benchmark options it recognises from argv, so only the
	// program name and the directory may remain.
	if (argc != 2) {
		fputs("Usage: vantrel_bench [benchmark options] FIXTURE_DIR\n", stderr);
		return 1;
	}
	register_parse_hash(argv[1]);
	register_signatures(argv[1]);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
